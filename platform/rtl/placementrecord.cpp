// The records placement batches keep on the disk, and what the next start does with those a killed
// batch left: each group it names is finished or taken back, so that every file is in one place.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/bytereader.h"
#include "platform/files.h"
#include "platform/rtl/internal.h"

using vep::detail::formatText;

namespace vep::files::detail {

namespace {
constexpr const char* kHex = "0123456789ABCDEF";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool fromWord(std::string_view word, std::string& out) {
  out.clear();
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    if (i + 2 >= word.size()) return false;
    const int hi = hexDigit(word[i + 1]), lo = hexDigit(word[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi * 16 + lo);
    i += 2;
  }
  return true;
}

template <class T>
bool number(std::string_view word, T& v) {
  const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
  return r.ec == std::errc() && r.ptr == word.data() + word.size() && !word.empty();
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= line.size()) {
    const size_t j = std::min(line.find(' ', i), line.size());
    out.push_back(line.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

uint32_t checksum(std::string_view text) {
  return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
}

constexpr struct {
  TPlacementKind kind;
  std::string_view word;
} kKinds[] = {{TPlacementKind::Copy, "copy"},
              {TPlacementKind::Move, "move"},
              {TPlacementKind::Rewrite, "rewrite"},
              {TPlacementKind::Rename, "rename"}};

std::string_view kindWord(TPlacementKind k) {
  for (const auto& row : kKinds)
    if (row.kind == k) return row.word;
  return "?";
}

// The process number a temporary name carries (".vep-unfinished-<process>-…"), 0 when none.
long tempNameProcess(const std::string& name) {
  if (name.rfind(kCopyTempPrefix, 0) != 0) return 0;
  long pid = 0;
  size_t i = std::string_view(kCopyTempPrefix).size();
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid <= INT_MAX; ++i) pid = pid * 10 + (name[i] - '0');
  return i < name.size() && name[i] == '-' ? pid : 0;
}

bool absoluteName(const std::string& path) {
  return !path.empty() && path[0] == PathDelim && path.find('\0') == std::string::npos && path.back() != PathDelim;
}

// One file's line: its kind, group, the source as copied, the complete copy, and the three paths.
bool parseEntry(std::string_view line, RecordEntry& e, std::string& why) {
  const std::vector<std::string_view> w = words(line);
  if (w.size() != 14) return (why = formatText("it has %zu words where a file has 14", w.size())), false;
  const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& row) { return row.word == w[0]; });
  if (kind == std::end(kKinds)) return (why = "\"" + recordWord(w[0].substr(0, 16)) + "\" is no kind of placement"), false;
  e.Kind = kind->kind;
  if (!number(w[1], e.Group) || e.Group < 0) return (why = "its group is no number"), false;
  TFileIdentity& s = e.Seen;
  TFileIdentity& p = e.Placed;
  if (!number(w[2], s.Device) || !number(w[3], s.Inode) || !number(w[4], s.Size) || !number(w[5], s.ModifiedNs) ||
      !number(w[6], s.ChangedNs) || s.Size < 0)
    return (why = "the source's identity is no set of numbers"), false;
  if (!number(w[7], p.Device) || !number(w[8], p.Inode) || !number(w[9], p.Size) || !number(w[10], p.ModifiedNs) ||
      p.Size < 0)
    return (why = "the copy's identity is no set of numbers"), false;
  if (!fromWord(w[11], e.Source) || !fromWord(w[13], e.Dest) || !absoluteName(e.Source) || !absoluteName(e.Dest))
    return (why = "a file's name is not a whole path"), false;
  if (e.Kind == TPlacementKind::Rename) {
    if (w[12] != "-") return (why = "a rename has a temporary file"), false;
    e.Temp.clear();
    if (!sameFileAndBytes(e.Seen, e.Placed)) return (why = "a rename's file is not its source"), false;
  } else {
    // Only a temporary file of the batch's own kind, beside the destination, is ever removed or placed.
    if (!fromWord(w[12], e.Temp) || !absoluteName(e.Temp) || !IsTransferTempName(ExtractFileName(e.Temp)) ||
        ExtractFilePath(e.Temp) != ExtractFilePath(e.Dest))
      return (why = "its temporary file is not one beside its destination"), false;
  }
  if ((e.Kind == TPlacementKind::Rewrite) != (e.Source == e.Dest))
    return (why = e.Kind == TPlacementKind::Rewrite ? "a rewrite names two files" : "its source is its destination"), false;
  return true;
}

// The process number after a header, up to the end of the first line.
bool headerProcess(std::string_view text, std::string_view header, long& pid, size_t& bodyAt) {
  if (text.substr(0, header.size()) != header) return false;
  const size_t eol = text.find('\n');
  if (eol == std::string_view::npos) return false;
  bodyAt = eol + 1;
  return number(text.substr(header.size(), eol - header.size()), pid) && pid > 0;
}
}  // namespace

std::string recordWord(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string workingLine(const std::string& temp) { return "temp " + recordWord(temp) + "\n"; }

std::string recordText(long pid, const std::vector<RecordEntry>& entries) {
  std::string text = std::string(kRecordHeader) + std::to_string(pid) + "\n";
  for (const RecordEntry& e : entries) {
    const TFileIdentity& s = e.Seen;
    const TFileIdentity& p = e.Placed;
    text += std::string(kindWord(e.Kind)) + " " + std::to_string(e.Group);
    for (const std::string& v :
         {std::to_string(s.Device), std::to_string(s.Inode), std::to_string(s.Size), std::to_string(s.ModifiedNs),
          std::to_string(s.ChangedNs), std::to_string(p.Device), std::to_string(p.Inode), std::to_string(p.Size),
          std::to_string(p.ModifiedNs)})
      text += " " + v;
    text += " " + recordWord(e.Source) + " " + (e.Temp.empty() ? std::string("-") : recordWord(e.Temp)) + " " +
            recordWord(e.Dest) + "\n";
  }
  char end[64];
  std::snprintf(end, sizeof end, "end %zu %08x\n", entries.size(), checksum(text));
  return text + end;
}

bool parseRecord(std::string_view text, long& pid, std::vector<RecordEntry>& out, std::string& why) {
  out.clear();
  size_t at = 0;
  if (!headerProcess(text, kRecordHeader, pid, at)) return (why = "it is not a placement record"), false;
  // The end line comes last and says how many files come before it; a record cut anywhere lacks it.
  if (text.back() != '\n') return (why = "it is cut short: its end line is missing"), false;
  const size_t endAt = text.rfind('\n', text.size() - 2) + 1;
  const std::string_view endLine = text.substr(endAt, text.size() - 1 - endAt);
  const std::vector<std::string_view> end = words(endLine);
  size_t count = 0;
  uint32_t sum = 0;
  if (endAt < at || end.size() != 3 || end[0] != "end")
    return (why = "it is cut short: its end line is missing"), false;
  const auto hex = std::from_chars(end[2].data(), end[2].data() + end[2].size(), sum, 16);
  if (!number(end[1], count) || hex.ec != std::errc() || hex.ptr != end[2].data() + end[2].size() || end[2].size() != 8)
    return (why = "its end line is damaged"), false;
  if (checksum(text.substr(0, endAt)) != sum) return (why = "its checksum does not match its contents: it is damaged"), false;
  size_t lineNo = 1;
  while (at < endAt) {
    ++lineNo;
    const size_t eol = text.find('\n', at);
    RecordEntry e;
    std::string fault;
    if (!parseEntry(text.substr(at, eol - at), e, fault))
      return (why = formatText("line %zu: ", lineNo) + fault), false;
    out.push_back(std::move(e));
    at = eol + 1;
  }
  if (out.size() != count)
    return (why = formatText("its end line counts %zu files where it holds %zu", count, out.size())), false;
  return true;
}

bool parseWorking(std::string_view text, long& pid, std::vector<std::string>& temps) {
  temps.clear();
  pid = 0;
  // A list its writer was killed in the middle of starting holds nothing yet.
  if (kWorkingHeader.substr(0, text.size()) == text.substr(0, kWorkingHeader.size()) && text.find('\n') == text.npos)
    return true;
  size_t at = 0;
  if (!headerProcess(text, kWorkingHeader, pid, at)) return false;
  // Lines as far as they came whole: the list is not flushed, and a kill may cut it anywhere.
  for (size_t eol; (eol = text.find('\n', at)) != std::string_view::npos; at = eol + 1) {
    const std::string_view line = text.substr(at, eol - at);
    std::string temp;
    if (line.substr(0, 5) != "temp " || !fromWord(line.substr(5), temp) || !absoluteName(temp)) continue;
    // Only the writer's own temporary files.
    if (tempNameProcess(ExtractFileName(temp)) != pid) continue;
    temps.push_back(std::move(temp));
  }
  return true;
}

}  // namespace vep::files::detail

using namespace vep::files::detail;

namespace {
using Kind = TPlacementKind;
using Done = TPlacementRepair::Done;

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() > tail.size() && std::string_view(s).substr(s.size() - tail.size()) == tail;
}

// Opens the batch file at Path and locks it, unless its writer still runs (or another start is at it):
// -1 then. Where the file system locks nothing, the process its name begins with tells.
int lockAbandoned(const std::string& path, const std::string& name) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    long pid = 0;
    for (size_t i = 0; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid <= INT_MAX; ++i)
      pid = pid * 10 + (name[i] - '0');
    if (errno == EWOULDBLOCK || pid == ::getpid() || !processGone(pid)) {
      ::close(fd);
      return -1;
    }
  }
  // The name may have been removed or replaced by its writer while we opened it.
  struct stat opened {}, named {};
  if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The whole file, up to the size no record reaches; false with the reason.
bool readRecord(int fd, std::string& text, std::string& why) {
  text.assign(kMaxRecordBytes + 1, '\0');
  const int64_t n = FileReadAll(fd, text.data(), int64_t(text.size()));
  if (n < 0) return (why = "it cannot be read: " + SysErrorMessage(errno)), false;
  text.resize(size_t(n));
  return true;
}

enum class At { Placed, Placeable, Neither };
enum class Source { AsCopied, Gone, Changed };

// One file of a record: where it stands now, what is done with it, and how that ended.
struct Plan {
  const RecordEntry* e = nullptr;
  At at = At::Neither;
  Source source = Source::AsCopied;
  bool destTaken = false;  // the new name holds a file that is not the placed one
  bool forward = false;
  bool removeSource = false, removeTemp = false;
  TPlacementRepair r;
};

bool placedAt(const std::string& path, const TFileIdentity& placed) {
  TFileIdentity now;
  return FileIdentityOf(path, now) && sameFileAndBytes(now, placed);
}

Source sourceOf(const RecordEntry& e) {
  TFileIdentity now;
  if (FileIdentityOf(e.Source, now)) {
    // A rename moved its file's change time, which the record could not know in advance.
    const bool same = e.Kind == Kind::Rename ? sameFileAndBytes(now, e.Seen) : now == e.Seen;
    return same ? Source::AsCopied : Source::Changed;
  }
  struct stat st {};
  return ::lstat(e.Source.c_str(), &st) != 0 && errno == ENOENT ? Source::Gone : Source::Changed;
}

Plan examine(const RecordEntry& e) {
  Plan p;
  p.e = &e;
  p.r.Kind = e.Kind;
  p.r.Source = e.Source;
  p.r.Dest = e.Dest;
  const bool placed = placedAt(e.Dest, e.Placed);
  p.source = placed && e.Kind == Kind::Rewrite ? Source::AsCopied : sourceOf(e);
  // A copy takes nothing from its source, which stays whatever becomes of it: only its being gone counts.
  if (e.Kind == Kind::Copy && p.source == Source::Changed) p.source = Source::AsCopied;
  const bool copyWhole = !e.Temp.empty() && placedAt(e.Temp, e.Placed);
  if (placed)
    p.at = At::Placed;
  else if (e.Kind == Kind::Rename ? p.source == Source::AsCopied
                                  : copyWhole && (e.Kind != Kind::Rewrite || p.source == Source::AsCopied))
    p.at = At::Placeable;
  struct stat st {};
  p.destTaken = !placed && e.Kind != Kind::Rewrite && ::lstat(e.Dest.c_str(), &st) == 0;
  return p;
}

// Changed by another program since: left as it is. A renamed file whose old name another file took
// meanwhile is still the picture, in its new place.
bool changedSince(const Plan& p) {
  return p.source == Source::Changed && !(p.e->Kind == Kind::Rename && p.at == At::Placed);
}

// Whether a group goes forward (finished) or back (taken back). Files changed by another program do not
// count, as they are left as they are either way.
bool goesForward(const std::vector<Plan*>& group) {
  bool anyFree = false, allPlaced = true, rewritePlaced = false, onlyCopyLeft = false;
  for (const Plan* p : group) {
    if (p->e->Kind == Kind::Rewrite) {
      rewritePlaced = rewritePlaced || p->at == At::Placed;
      continue;
    }
    if (changedSince(*p)) continue;
    anyFree = true;
    allPlaced = allPlaced && p->at == At::Placed;
    // A source gone (removed once every file was placed, or by another program) leaves the picture in its
    // copy alone, which must not be taken back.
    if (p->e->Kind != Kind::Rename && p->source == Source::Gone && p->at != At::Neither) onlyCopyLeft = true;
  }
  return anyFree ? allPlaced || onlyCopyLeft : rewritePlaced;
}

void left(Plan& p, int err, const std::string& path) {
  p.r.What = Done::Left;
  p.r.Error = err;
  p.r.Path = path;
}

// Why a file neither placed nor placeable is not where its group went.
void notPlaceable(Plan& p) {
  const RecordEntry& e = *p.e;
  if (p.destTaken)
    left(p, EEXIST, e.Dest);
  else if (p.source == Source::Gone)
    left(p, ENOENT, e.Source);
  else if (p.forward)
    left(p, ENOENT, e.Temp.empty() ? e.Source : e.Temp);  // its copy is gone: it stays as it was
  else
    p.r.What = Done::TakenBack;
}

int placeNow(const RecordEntry& e) {
  hookAt(TPlacementStep::Repairing, e.Dest);
  switch (e.Kind) {
    case Kind::Rewrite: return std::rename(e.Temp.c_str(), e.Dest.c_str()) == 0 ? 0 : errno;
    case Kind::Rename: return renameNoReplace(e.Source, e.Dest, true);
    default: return renameNoReplace(e.Temp, e.Dest, true);
  }
}

// Decides each file's end from the state of its group, and does what must be done before the folders
// are flushed: files placed, or placed ones taken back.
void settle(Plan& p, std::vector<std::string>& folders) {
  const RecordEntry& e = *p.e;
  p.removeTemp = !e.Temp.empty();
  if (changedSince(p)) {
    left(p, kFileChangedError, e.Source);
    return;
  }
  if (p.forward) {
    if (p.at == At::Placeable) {
      // A rewrite replaces its file only while that is still the file it was made from.
      const int err = e.Kind == Kind::Rewrite && sourceOf(e) != Source::AsCopied ? kFileChangedError : placeNow(e);
      if (err != 0) {
        left(p, err, err == kFileChangedError ? e.Source : e.Dest);
        // The copy is all that is left of a picture whose source is gone: it goes back under its old name.
        if (p.source == Source::Gone && renameNoReplace(e.Temp, e.Source, true) == 0) p.removeTemp = false;
        return;
      }
      p.at = At::Placed;
      folders.push_back(ExtractFileDir(e.Dest));
      if (e.Kind == Kind::Rename) folders.push_back(ExtractFileDir(e.Source));
    }
    if (p.at != At::Placed) return notPlaceable(p);
    p.r.What = Done::Finished;
    p.removeSource = e.Kind == Kind::Move && p.source == Source::AsCopied;
    return;
  }
  if (p.at != At::Placed) return notPlaceable(p);
  if (e.Kind == Kind::Rewrite) {
    p.r.What = Done::Finished;  // in place, it cannot be taken back
    return;
  }
  hookAt(TPlacementStep::Repairing, e.Dest);
  int err = 0;
  if (e.Kind == Kind::Rename) {
    err = renameNoReplace(e.Dest, e.Source, true);
    if (err == 0) folders.push_back(ExtractFileDir(e.Source));
  } else if (!placedAt(e.Dest, e.Placed)) {
    err = kFileChangedError;
  } else if (::unlink(e.Dest.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) return left(p, err, err == EEXIST ? e.Source : e.Dest);
  folders.push_back(ExtractFileDir(e.Dest));
  p.r.What = Done::TakenBack;
}

void repair(const std::vector<RecordEntry>& entries, std::vector<TPlacementRepair>& out) {
  std::vector<Plan> plans;
  plans.reserve(entries.size());
  for (const RecordEntry& e : entries) plans.push_back(examine(e));
  // A file of no group is a group of its own.
  std::map<long, std::vector<Plan*>> groups;
  for (size_t i = 0; i < plans.size(); ++i)
    groups[plans[i].e->Group != 0 ? long(plans[i].e->Group) : -1 - long(i)].push_back(&plans[i]);
  for (auto& [g, members] : groups) {
    const bool forward = goesForward(members);
    for (Plan* p : members) p->forward = forward;
  }
  // Copies, moves and renames first, rewrites once they are in place, as the batch itself places them.
  std::vector<std::string> folders;
  for (Plan& p : plans)
    if (p.e->Kind != Kind::Rewrite) settle(p, folders);
  for (Plan& p : plans)
    if (p.e->Kind == Kind::Rewrite) settle(p, folders);
  flushFolders(std::move(folders));
  // The old names of the finished moves go once their new ones are on the disk.
  std::vector<std::string> sourceFolders;
  for (Plan& p : plans) {
    if (!p.removeSource) continue;
    if (sourceOf(*p.e) != Source::AsCopied) continue;  // changed just now: it stays
    hookAt(TPlacementStep::Repairing, p.e->Source);
    if (::unlink(p.e->Source.c_str()) != 0 && errno != ENOENT) {
      left(p, errno, p.e->Source);
      continue;
    }
    sourceFolders.push_back(ExtractFileDir(p.e->Source));
  }
  flushFolders(std::move(sourceFolders));
  for (Plan& p : plans) {
    struct stat st {};
    if (!p.removeTemp || ::lstat(p.e->Temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    hookAt(TPlacementStep::Repairing, p.e->Temp);
    ::unlink(p.e->Temp.c_str());
  }
  for (Plan& p : plans) out.push_back(std::move(p.r));
}

// Does what a batch's file asks for: the temporary files its list names are removed, or the groups its
// record names repaired; false with the reason when it is neither a list nor a whole record.
bool recoverText(const std::string& text, std::vector<TPlacementRepair>& out, std::string& why) {
  if (text.size() > kMaxRecordBytes)
    return (why = formatText("it is larger than any record (over %zu bytes)", kMaxRecordBytes)), false;
  long pid = 0;
  std::vector<std::string> temps;
  if (parseWorking(text, pid, temps)) {
    for (const std::string& temp : temps) {
      struct stat st {};
      if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      hookAt(TPlacementStep::Repairing, temp);
      if (::unlink(temp.c_str()) != 0) continue;
      TPlacementRepair r;
      r.What = Done::WorkingFileRemoved;
      r.Path = temp;
      out.push_back(std::move(r));
    }
    return true;
  }
  std::vector<RecordEntry> entries;
  if (!parseRecord(text, pid, entries, why)) return false;
  repair(entries, out);
  return true;
}

TPlacementRepair refused(const std::string& path, const std::string& reason) {
  TPlacementRepair r;
  r.What = Done::RecordRefused;
  r.Path = path;
  r.Reason = reason;
  return r;
}
}  // namespace

std::vector<TPlacementRepair> RecoverPlacements() {
  std::vector<TPlacementRepair> out;
  const std::string folder = PlacementRecordFolder();
  std::vector<TSearchRec> names;
  if (!ListDirectoryEntries(folder, names, false)) return out;
  for (const TSearchRec& name : names) {
    if ((name.Attr & faDirectory) != 0) continue;
    const bool part = endsWith(name.Name, kRecordPartSuffix);
    if (!part && !endsWith(name.Name, kRecordSuffix)) continue;
    const std::string path = folder + "/" + name.Name;
    const int fd = lockAbandoned(path, name.Name);
    if (fd < 0) continue;
    // A record its writer did not finish writing: nothing was placed, and its list of temporary files
    // is still there.
    if (part) {
      hookAt(TPlacementStep::Repairing, path);
      ::unlink(path.c_str());
      ::close(fd);
      continue;
    }
    std::string text, why;
    if (!readRecord(fd, text, why)) {
      out.push_back(refused(path, why));  // tried again at the next start
    } else if (recoverText(text, out, why)) {
      ::unlink(path.c_str());
    } else {
      // Set aside, so that it is reported once, and everything it names stays as it is.
      const std::string aside = path.substr(0, path.size() - kRecordSuffix.size()) + std::string(kRecordRefusedSuffix);
      out.push_back(refused(path, ::rename(path.c_str(), aside.c_str()) == 0 ? why + "; it is kept as " + aside : why));
    }
    ::close(fd);
  }
  return out;
}
