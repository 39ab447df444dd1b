// The records placement batches keep on the disk: what a batch is about to place, then a journal of
// each rename it makes (placementrepair.cpp reads them at the next start).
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

// A file's identity as words: its file system, file, size, modification time and, when it counts (With
// its change time), its change time.
std::string identityWords(const TFileIdentity& id, bool withChange) {
  std::string text = std::to_string(id.Device) + " " + std::to_string(id.Inode) + " " + std::to_string(id.Size) +
                     " " + std::to_string(id.ModifiedNs);
  return withChange ? text + " " + std::to_string(id.ChangedNs) : text;
}

bool readIdentity(const std::vector<std::string_view>& w, size_t at, bool withChange, TFileIdentity& id) {
  return number(w[at], id.Device) && number(w[at + 1], id.Inode) && number(w[at + 2], id.Size) &&
         number(w[at + 3], id.ModifiedNs) && (!withChange || number(w[at + 4], id.ChangedNs)) && id.Size >= 0;
}

// One file's line: its kind, group, the source as copied, the complete copy, and the three paths.
bool parseEntry(std::string_view line, RecordEntry& e, std::string& why) {
  const std::vector<std::string_view> w = words(line);
  if (w.size() != 14) return (why = formatText("it has %zu words where a file has 14", w.size())), false;
  const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& row) { return row.word == w[0]; });
  if (kind == std::end(kKinds)) return (why = "\"" + recordWord(w[0].substr(0, 16)) + "\" is no kind of placement"), false;
  e.Kind = kind->kind;
  if (!number(w[1], e.Group) || e.Group < 0) return (why = "its group is no number"), false;
  if (!readIdentity(w, 2, true, e.Seen)) return (why = "the source's identity is no set of numbers"), false;
  if (!readIdentity(w, 7, false, e.Placed)) return (why = "the copy's identity is no set of numbers"), false;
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

// A journal line: its words and a checksum of them, so that one cut short by a crash is told.
std::string withSum(const std::string& body) {
  char sum[16];
  std::snprintf(sum, sizeof sum, " %08x\n", checksum(body));
  return body + sum;
}

// The words of a line written with its checksum; false when the line is not whole.
bool summedWords(std::string_view line, std::vector<std::string_view>& w) {
  const size_t cut = line.rfind(' ');
  uint32_t sum = 0;
  if (cut == std::string_view::npos || line.size() - cut != 9) return false;
  const auto hex = std::from_chars(line.data() + cut + 1, line.data() + line.size(), sum, 16);
  if (hex.ec != std::errc() || hex.ptr != line.data() + line.size() || checksum(line.substr(0, cut)) != sum) return false;
  w = words(line.substr(0, cut));
  return true;
}

// A folder line's folder, when the words are one.
bool folderWords(const std::vector<std::string_view>& w, std::string& folder) {
  return w.size() == 2 && w[0] == "folder" && fromWord(w[1], folder) && absoluteName(folder);
}

// The lines after the end line, as far as they are whole; a line that is not is passed over.
void readJournal(std::string_view text, const std::vector<RecordEntry>& entries, bool legacy, RecordJournal& j) {
  j = RecordJournal();
  j.Legacy = legacy;
  j.Files.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) j.Files[i].Old = entries[i].Seen;
  for (size_t at = 0, eol; (eol = text.find('\n', at)) != std::string_view::npos; at = eol + 1) {
    std::vector<std::string_view> w;
    if (!summedWords(text.substr(at, eol - at), w)) continue;
    if (w.size() == 1 && w[0] == "done") {
      j.Done = true;
      continue;
    }
    std::string folder;
    if (folderWords(w, folder)) {
      j.Folders.push_back(std::move(folder));
      continue;
    }
    size_t index = 0;
    if (w.size() < 2 || !number(w[1], index) || index >= entries.size()) continue;
    FileTrack& t = j.Files[index];
    if (w[0] == "resolved" && w.size() == 2) {
      j.Resolved.push_back(index);
    } else if (w[0] == "going" && w.size() == 3 && (w[2] == "new" || w[2] == "old")) {
      t.Going = w[2] == "new" ? FileTrack::Way::New : FileTrack::Way::Old;
    } else if (w[0] == "at" && w.size() == 8 && (w[2] == "new" || w[2] == "old")) {
      TFileIdentity now;
      if (!readIdentity(w, 3, true, now)) continue;
      const bool toNew = w[2] == "new";
      (toNew ? t.New : t.Old) = now;
      (toNew ? t.HasNew : t.HasOld) = true;
      // A renamed file has left the other name; a copy put in place leaves its source where it was.
      if (!toNew || entries[index].Kind == TPlacementKind::Rename) (toNew ? t.HasOld : t.HasNew) = false;
      t.Going = FileTrack::Way::Nowhere;
    }
  }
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

std::string folderLine(const std::string& folder) { return withSum("folder " + recordWord(folder)); }

std::string resolvedLine(size_t Index) { return withSum("resolved " + std::to_string(Index)); }

std::string doneLine() { return withSum("done"); }

void noteGoing(int Fd, size_t Index, bool ToNew) {
  int err = 0;
  if (Fd >= 0) writeWhole(Fd, withSum("going " + std::to_string(Index) + (ToNew ? " new" : " old")), err);
}

void noteStands(int Fd, size_t Index, bool ToNew, const std::string& Path) {
  TFileIdentity now;
  int err = 0;
  if (Fd >= 0 && FileIdentityOf(Path, now))
    writeWhole(Fd, withSum("at " + std::to_string(Index) + (ToNew ? " new " : " old ") + identityWords(now, true)), err);
}

std::string recordText(long pid, const std::vector<RecordEntry>& entries) {
  std::string text = std::string(kRecordHeader) + std::to_string(pid) + "\n";
  for (const RecordEntry& e : entries)
    text += std::string(kindWord(e.Kind)) + " " + std::to_string(e.Group) + " " + identityWords(e.Seen, true) + " " +
            identityWords(e.Placed, false) + " " + recordWord(e.Source) + " " +
            (e.Temp.empty() ? std::string("-") : recordWord(e.Temp)) + " " + recordWord(e.Dest) + "\n";
  char end[64];
  std::snprintf(end, sizeof end, "end %zu %08x\n", entries.size(), checksum(text));
  return text + end;
}

bool parseRecord(std::string_view text, long& pid, std::vector<RecordEntry>& out, std::string& why,
                 RecordJournal* journal) {
  out.clear();
  size_t at = 0;
  const bool legacy = headerProcess(text, kLegacyRecordHeader, pid, at);
  if (!legacy && !headerProcess(text, kRecordHeader, pid, at)) return (why = "it is not a placement record"), false;
  // The end line says how many files come before it; a record cut anywhere before its journal lacks it.
  size_t endAt = at;
  while (endAt < text.size() && text.substr(endAt, 4) != "end ") {
    const size_t eol = text.find('\n', endAt);
    endAt = eol == std::string_view::npos ? text.size() : eol + 1;
  }
  const size_t endEol = text.find('\n', endAt);
  if (endAt >= text.size() || endEol == std::string_view::npos)
    return (why = "it is cut short: its end line is missing"), false;
  const std::vector<std::string_view> end = words(text.substr(endAt, endEol - endAt));
  size_t count = 0;
  uint32_t sum = 0;
  if (end.size() != 3) return (why = "its end line is damaged"), false;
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
  if (journal) readJournal(text.substr(endEol + 1), out, legacy, *journal);
  return true;
}

bool parseWorking(std::string_view text, long& pid, std::vector<std::string>& temps,
                  std::vector<std::string>* folders) {
  temps.clear();
  if (folders) folders->clear();
  pid = 0;
  // A list its writer was killed in the middle of starting holds nothing yet.
  if (kWorkingHeader.substr(0, text.size()) == text.substr(0, kWorkingHeader.size()) && text.find('\n') == text.npos)
    return true;
  size_t at = 0;
  if (!headerProcess(text, kWorkingHeader, pid, at)) return false;
  // Lines as far as they came whole: the list is not flushed, and a kill may cut it anywhere.
  for (size_t eol; (eol = text.find('\n', at)) != std::string_view::npos; at = eol + 1) {
    const std::string_view line = text.substr(at, eol - at);
    std::vector<std::string_view> w;
    std::string temp;
    if (folders && summedWords(line, w) && folderWords(w, temp)) {
      folders->push_back(std::move(temp));
      continue;
    }
    if (line.substr(0, 5) != "temp " || !fromWord(line.substr(5), temp) || !absoluteName(temp)) continue;
    // Only the writer's own temporary files.
    if (tempNameProcess(ExtractFileName(temp)) != pid) continue;
    temps.push_back(std::move(temp));
  }
  return true;
}

}  // namespace vep::files::detail
