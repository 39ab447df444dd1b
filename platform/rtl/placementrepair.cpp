// What the next start does with the records that killed batches left: each group (shot) a record names
// is brought to one state, finished or taken back, when every file of it stands where and as the batch
// could have left it; a group whose files moved on since is left as it is, and one whose files are all
// away waits in the record until they are back.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bytereader.h"
#include "platform/files.h"
#include "platform/rtl/internal.h"

using namespace vep::files::detail;

namespace {
using Kind = TPlacementKind;
using Done = TPlacementRepair::Done;
using Way = FileTrack::Way;

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() > tail.size() && std::string_view(s).substr(s.size() - tail.size()) == tail;
}

// Opens the batch file at Path and locks it, unless its writer still runs (or another start is at it):
// -1 then. Where the file system locks nothing, the process its name begins with tells. Open for
// appending where it can be (Writable), for reading alone where it cannot.
int lockAbandoned(const std::string& path, const std::string& name, bool& writable, int& writeError) {
  writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    writeError = errno;
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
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

// What one name holds now: nothing, or something (a name that cannot be examined counts as taken), and
// for a regular file which file it is.
struct Name {
  bool present = false;
  bool regular = false;
  TFileIdentity id;
};

Name look(const std::string& path) {
  Name n;
  struct stat st {};
  if (path.empty()) return n;
  if (::lstat(path.c_str(), &st) != 0) {
    n.present = errno != ENOENT && errno != ENOTDIR;
    return n;
  }
  n.present = true;
  n.regular = S_ISREG(st.st_mode);
  if (n.regular) n.id = FileIdentityOfStatus(st);
  return n;
}

// Exactly that file, as it was (its change time too), or the same file with the same bytes.
bool holds(const Name& n, const TFileIdentity& id) { return n.regular && n.id == id; }
bool holdsSame(const Name& n, const TFileIdentity& id) { return n.regular && sameFileAndBytes(n.id, id); }

// Where a file of a record stands.
enum class Stand {
  Old,      // as it was under its old name (a copy or move: its copy, if any, still in its working file)
  New,      // in place under its new name
  Pending,  // a copy whose source is gone (or, for a copy, changed): its working file is all there is of it
  Away,     // under none of its names, and nothing else is in its way: it may come back
  MovedOn,  // under its names stands something the batch could not have left there
};

// One file of a record: where it stands, what is done with it, and how that ended.
struct Plan {
  size_t index = 0;
  const RecordEntry* e = nullptr;
  const FileTrack* t = nullptr;
  Stand stand = Stand::Old;
  Name source, dest, temp;
  bool sourceAsRecorded = false;  // its old name holds the file as the record last left it there
  bool tempWhole = false;         // its working file is the complete copy
  int why = 0;                    // Away, MovedOn: what is wrong (as TPlacementRepair::Error), and where
  std::string where;
  bool removeSource = false, keepTemp = false;
  TPlacementRepair r;
};

// Where the file stands, by the record and its journal. A file the journal says was being renamed when
// its writer stopped may stand under either name, its change time unknown.
void examine(Plan& p, bool legacy) {
  const RecordEntry& e = *p.e;
  const FileTrack& t = *p.t;
  p.r.Kind = e.Kind;
  p.r.Source = e.Source;
  p.r.Dest = e.Dest;
  p.source = look(e.Source);
  p.dest = e.Kind == Kind::Rewrite ? p.source : look(e.Dest);
  p.temp = look(e.Temp);
  p.tempWhole = !e.Temp.empty() && holdsSame(p.temp, e.Placed);
  const bool toNew = legacy || t.Going == Way::New, toOld = t.Going == Way::Old;
  auto is = [&](Stand s, int why, const std::string& where) {
    p.stand = s;
    p.why = why;
    p.where = where;
  };
  switch (e.Kind) {
    case Kind::Rename: {
      // The file itself takes the name: a rename by anyone else moves its change time.
      const bool atNew = (t.HasNew && holds(p.dest, t.New)) || (toNew && t.HasOld && holdsSame(p.dest, t.Old));
      const bool atOld = (t.HasOld && holds(p.source, t.Old)) || (toOld && t.HasNew && holdsSame(p.source, t.New)) ||
                         (legacy && holdsSame(p.source, e.Seen));
      p.sourceAsRecorded = atOld;
      if (atNew)
        p.stand = Stand::New;
      else if (atOld)
        p.dest.present ? is(Stand::MovedOn, EEXIST, e.Dest) : is(Stand::Old, 0, "");
      else if (holdsSame(p.dest, e.Seen))
        is(Stand::MovedOn, kFileChangedError, e.Dest);  // renamed there by someone else, or changed since
      else if (holdsSame(p.source, e.Seen))
        is(Stand::MovedOn, kFileChangedError, e.Source);
      else if (p.dest.present)
        is(Stand::MovedOn, EEXIST, e.Dest);
      else if (p.source.present)
        is(Stand::MovedOn, kFileChangedError, e.Source);
      else
        is(Stand::Away, ENOENT, t.HasNew ? e.Dest : e.Source);
      return;
    }
    case Kind::Rewrite: {
      const bool atNew = (t.HasNew && holds(p.source, t.New)) || (toNew && holdsSame(p.source, e.Placed));
      p.sourceAsRecorded = holds(p.source, e.Seen);
      if (atNew)
        p.stand = Stand::New;
      else if (p.sourceAsRecorded)
        p.stand = Stand::Old;
      else
        p.source.present ? is(Stand::MovedOn, kFileChangedError, e.Source) : is(Stand::Away, ENOENT, e.Source);
      return;
    }
    default: {
      // A copy's complete file is of the batch's own making: no one else's copy or rename can be it.
      const bool ours = (t.HasNew && holds(p.dest, t.New)) || (toNew && holdsSame(p.dest, e.Placed));
      p.sourceAsRecorded = (t.HasOld && holds(p.source, t.Old)) || (toOld && holdsSame(p.source, e.Placed));
      const bool copy = e.Kind == Kind::Copy, gone = !p.source.present;
      if (ours)
        p.stand = Stand::New;
      else if (p.dest.present)
        // The copy itself written to since, when the batch placed it; else another file (which may have been
        // given the number of the working file removed meanwhile).
        is(Stand::MovedOn,
           (t.HasNew || toNew) && p.dest.regular && p.dest.id.Device == e.Placed.Device &&
                   p.dest.id.Inode == e.Placed.Inode
               ? kFileChangedError
               : EEXIST,
           e.Dest);
      else if (t.HasNew && !toOld)
        is(Stand::Away, ENOENT, e.Dest);  // it took its name, and is no longer there
      else if (p.tempWhole)
        p.sourceAsRecorded ? is(Stand::Old, 0, "")
        : gone || copy     ? is(Stand::Pending, 0, "")
                           : is(Stand::MovedOn, kFileChangedError, e.Source);
      else if (p.sourceAsRecorded || (copy && !gone))
        p.stand = Stand::Old;  // nothing of it was placed: the picture is where it was
      else
        gone ? is(Stand::Away, ENOENT, e.Source) : is(Stand::MovedOn, kFileChangedError, e.Source);
      return;
    }
  }
}

// The first file of a group that cannot go the way asked, else nullptr. Forward every file not yet in
// place must be able to take its name; back every file in place must be able to leave it: a copy only
// while its source stands as recorded (else the copy is all there is of the picture), a rename only to a
// free old name. A rewrite in place stays either way.
Plan* blocker(const std::vector<Plan*>& group, bool forward) {
  for (Plan* p : group) {
    const Kind k = p->e->Kind;
    if (forward) {
      if (p->stand == Stand::New) continue;
      if (k == Kind::Rename ? p->dest.present : !p->tempWhole || (k == Kind::Rewrite && !p->sourceAsRecorded))
        return p;
    } else {
      if (p->stand == Stand::Pending) return p;
      if (p->stand != Stand::New || k == Kind::Rewrite) continue;
      if (k == Kind::Rename ? p->source.present : !p->sourceAsRecorded) return p;
    }
  }
  return nullptr;
}

void left(Plan& p, int err, const std::string& path) {
  p.r.What = Done::Left;
  p.r.Error = err;
  p.r.Path = path;
}

// The record's journal, open for appending (-1: none), and the folders to flush.
struct Repairer {
  int journal = -1;
  bool legacy = false;
  std::vector<std::string> folders;

  // Renames a file of the record (its working file or itself) to its new name or back to its old one.
  int rename(const Plan& p, const std::string& from, const std::string& to, bool toNew, bool replace = false) {
    hookAt(TPlacementStep::Repairing, to);
    noteGoing(journal, p.index, toNew);
    const int err = replace ? (std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno) : renameNoReplace(from, to, true);
    if (err != 0) return err;
    noteStands(journal, p.index, toNew, to);
    folders.push_back(ExtractFileDir(to));
    if (p.e->Kind == Kind::Rename) folders.push_back(ExtractFileDir(from));
    return 0;
  }

  // A working file that is perhaps all there is of its picture (its source gone) goes back under its old
  // name, where a later run does not take it for a leftover; or stays where it is.
  void putBack(Plan& p) {
    p.keepTemp = true;
    if (p.tempWhole && !p.source.present) rename(p, p.e->Temp, p.e->Source, false);
  }

  // Forward: the file takes its new name, unless it has it.
  void finish(Plan& p) {
    const RecordEntry& e = *p.e;
    p.r.What = Done::Finished;
    if (p.stand != Stand::New) {
      int err = 0;
      if (e.Kind == Kind::Rewrite)
        // A rewrite replaces its file only while that is still the file it was made from.
        err = holds(look(e.Source), e.Seen) ? rename(p, e.Temp, e.Dest, true, true) : kFileChangedError;
      else
        err = rename(p, e.Kind == Kind::Rename ? e.Source : e.Temp, e.Dest, true);
      if (err != 0) {
        left(p, err, err == kFileChangedError ? e.Source : e.Dest);
        if (p.stand == Stand::Pending) putBack(p);
        return;
      }
    }
    if (e.Kind != Kind::Move) return;
    if (p.sourceAsRecorded)
      p.removeSource = true;
    else if (p.source.present)
      left(p, kFileChangedError, e.Source);  // its old name holds another version now: both stay
  }

  // Back: what was placed of the file leaves its new name; a placed copy goes only while its source
  // stands as recorded, and only while it is still the copy placed.
  void takeBack(Plan& p) {
    const RecordEntry& e = *p.e;
    p.r.What = Done::TakenBack;
    if (p.stand != Stand::New) return;
    if (e.Kind == Kind::Rewrite) {
      p.r.What = Done::Finished;  // in place, it cannot be taken back
      return;
    }
    int err = 0;
    if (e.Kind == Kind::Rename) {
      err = rename(p, e.Dest, e.Source, false);
    } else {
      hookAt(TPlacementStep::Repairing, e.Dest);
      Plan now = p;
      examine(now, legacy);
      if (now.stand != Stand::New || !now.sourceAsRecorded) {
        err = kFileChangedError;
      } else {
        noteGoing(journal, p.index, false);
        if (::unlink(e.Dest.c_str()) != 0) err = errno;
      }
      if (err == 0) {
        noteStands(journal, p.index, false, e.Source);
        p.r.Removed.push_back(e.Dest);
        folders.push_back(ExtractFileDir(e.Dest));
      }
    }
    if (err != 0) left(p, err, err == EEXIST ? e.Source : e.Dest);
  }
};

// What becomes of one group: repaired one way or the other, left as it is, or kept in the record.
enum class Outcome { Repaired, Left, Kept };

Outcome decide(std::vector<Plan*>& group, bool& forward, Plan*& named) {
  named = nullptr;
  size_t away = 0;
  for (Plan* p : group) {
    if (p->stand == Stand::MovedOn && (!named || named->stand != Stand::MovedOn)) named = p;
    if (p->stand == Stand::Away) {
      ++away;
      if (!named) named = p;
    }
  }
  if (away == group.size()) return Outcome::Kept;
  if (named) return Outcome::Left;
  // Forward when every file but rewrites is in place, or when a copy is all there is of a picture; back
  // otherwise. A group of rewrites alone goes forward once one is in place.
  bool others = false, allNew = true, onlyCopy = false, rewriteNew = false;
  for (const Plan* p : group) {
    if (p->e->Kind == Kind::Rewrite) {
      rewriteNew = rewriteNew || p->stand == Stand::New;
      continue;
    }
    others = true;
    allNew = allNew && p->stand == Stand::New;
    onlyCopy = onlyCopy || p->stand == Stand::Pending ||
               (p->stand == Stand::New && p->e->Kind != Kind::Rename && !p->sourceAsRecorded);
  }
  const bool prefer = others ? allNew || onlyCopy : rewriteNew;
  Plan* const first = blocker(group, prefer);
  if (!first) {
    forward = prefer;
    return Outcome::Repaired;
  }
  if (!blocker(group, !prefer)) {
    forward = !prefer;
    return Outcome::Repaired;
  }
  // Neither way: the file that blocks the way the group would go is named.
  named = first;
  const RecordEntry& e = *first->e;
  if (prefer) {
    first->why = e.Kind == Kind::Rename ? EEXIST : ENOENT;
    first->where = e.Kind == Kind::Rename ? e.Dest : e.Temp;
  } else {
    first->why = EEXIST;
    first->where = e.Source;
  }
  return Outcome::Left;
}

// A group left as it is: one repair says so, naming the file that moved on. A copy that is all there is
// of a picture is put under its new name all the same, or back under its old one where the new one is
// taken; working files whose pictures stand under their old names go.
void leave(Repairer& fix, std::vector<Plan*>& group, Plan& named, std::vector<TPlacementRepair>& out,
           std::vector<Plan*>& rescued) {
  TPlacementRepair r;
  r.What = Done::Left;
  r.Kind = named.e->Kind;
  r.Source = named.e->Source;
  r.Dest = named.e->Dest;
  r.Error = named.why;
  r.Path = named.where;
  for (Plan* p : group) {
    if (p != &named) r.Others.push_back(p->e->Source);
    if (p->e->Kind == Kind::Move && p->stand == Stand::New && p->source.present)
      r.Twice.emplace_back(p->e->Source, p->e->Dest);
    if (p->stand == Stand::Pending && !p->dest.present) {
      fix.finish(*p);
      rescued.push_back(p);
      continue;
    }
    if (!p->source.present) fix.putBack(*p);
  }
  out.push_back(std::move(r));
}

// The working file of a file of the record, once nothing needs it.
void removeTemp(Plan& p, std::vector<std::string>& removed) {
  if (p.keepTemp || p.e->Temp.empty() || !holdsSame(look(p.e->Temp), p.e->Placed)) return;
  hookAt(TPlacementStep::Repairing, p.e->Temp);
  if (::unlink(p.e->Temp.c_str()) == 0) removed.push_back(p.e->Temp);
}

// Brings the groups of a record not yet settled to one state. True when every group is settled now;
// false when some wait for their files to come back (their names in Away).
bool repair(const std::vector<RecordEntry>& entries, const RecordJournal& journal, int fd,
            std::vector<TPlacementRepair>& out, std::vector<std::string>& away) {
  std::vector<Plan> plans(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    plans[i].index = i;
    plans[i].e = &entries[i];
    plans[i].t = &journal.Files[i];
    examine(plans[i], journal.Legacy);
  }
  // A file of no group is a group of its own; a group is known by its first file.
  auto groupOf = [](const Plan& p) { return p.e->Group != 0 ? long(p.e->Group) : -1 - long(p.index); };
  std::map<long, std::vector<Plan*>> groups;
  for (Plan& p : plans) groups[groupOf(p)].push_back(&p);
  std::vector<std::vector<Plan*>> settled;
  std::vector<size_t> kept;
  for (auto& [key, members] : groups) {
    const size_t first = members.front()->index;
    if (std::find(journal.Resolved.begin(), journal.Resolved.end(), first) != journal.Resolved.end()) continue;
    settled.push_back(members);
  }
  Repairer fix;
  fix.journal = fd;
  fix.legacy = journal.Legacy;
  // Each group's way, then its renames: copies, moves and renames first, rewrites once they are in place,
  // as the batch itself places them.
  std::vector<std::pair<std::vector<Plan*>*, bool>> repaired;
  std::vector<Plan*> rescued;
  std::map<size_t, std::vector<TPlacementRepair>> leftOf;  // by the group's first file
  for (std::vector<Plan*>& group : settled) {
    bool forward = false;
    Plan* named = nullptr;
    switch (decide(group, forward, named)) {
      case Outcome::Kept:
        kept.push_back(group.front()->index);
        for (const Plan* p : group) away.push_back(p->where);
        break;
      case Outcome::Left:
        leave(fix, group, *named, leftOf[group.front()->index], rescued);
        break;
      case Outcome::Repaired:
        repaired.emplace_back(&group, forward);
        break;
    }
  }
  for (bool rewrites : {false, true})
    for (auto& [group, forward] : repaired)
      for (Plan* p : *group)
        if ((p->e->Kind == Kind::Rewrite) == rewrites) forward ? fix.finish(*p) : fix.takeBack(*p);
  flushFolders(std::move(fix.folders));
  // The old names of the finished moves go once their new ones are on the disk.
  std::vector<std::string> sourceFolders;
  for (Plan& p : plans) {
    if (!p.removeSource) continue;
    hookAt(TPlacementStep::Repairing, p.e->Source);
    if (!holds(look(p.e->Source), p.t->Old)) {
      left(p, kFileChangedError, p.e->Source);  // changed just now: it stays
      continue;
    }
    if (::unlink(p.e->Source.c_str()) != 0 && errno != ENOENT) {
      left(p, errno, p.e->Source);
      continue;
    }
    p.r.Removed.push_back(p.e->Source);
    sourceFolders.push_back(ExtractFileDir(p.e->Source));
  }
  flushFolders(std::move(sourceFolders));
  // One repair per file of a repaired group, one per group left, in the record's order.
  std::vector<bool> inRepaired(plans.size(), false);
  for (auto& [group, forward] : repaired)
    for (Plan* p : *group) inRepaired[p->index] = true;
  for (Plan& p : plans) {
    const auto it = leftOf.find(p.index);
    if (it != leftOf.end()) {
      for (Plan* q : groups[groupOf(p)])
        removeTemp(*q, it->second.front().Removed);
      for (TPlacementRepair& r : it->second) out.push_back(std::move(r));
    }
    if (std::find(rescued.begin(), rescued.end(), &p) != rescued.end()) out.push_back(p.r);
    if (!inRepaired[p.index]) continue;
    removeTemp(p, p.r.Removed);
    out.push_back(std::move(p.r));
  }
  if (kept.empty()) return true;
  // The record stays for the groups kept: those settled now are marked so in its journal.
  int err = 0;
  for (const std::vector<Plan*>& group : settled) {
    const size_t first = group.front()->index;
    if (std::find(kept.begin(), kept.end(), first) == kept.end() && fd >= 0) writeWhole(fd, resolvedLine(first), err);
  }
  return false;
}

TPlacementRepair aboutRecord(Done what, const std::string& path, const std::string& reason, int error = 0) {
  TPlacementRepair r;
  r.What = what;
  r.Path = path;
  r.Reason = reason;
  r.Error = error;
  return r;
}

// Removes a batch's file whose work is done. A record that cannot be removed is marked done (unless it is
// already), so that no later start acts on the files it names, and said to stay.
enum class Mark { None, Now, Already };
void dropDone(const std::string& path, int fd, Mark mark, std::vector<TPlacementRepair>& out) {
  hookAt(TPlacementStep::Repairing, path);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  const int err = errno;
  int markErr = 0;
  std::string reason = SysErrorMessage(err);
  if (mark == Mark::Already || (mark == Mark::Now && writeWhole(fd, doneLine(), markErr)))
    reason += "; it is done, and acts on no file any more";
  else if (mark == Mark::Now)
    reason += "; nor can it be marked done: " + SysErrorMessage(markErr);
  out.push_back(aboutRecord(Done::RecordNotRemoved, path, reason, err));
}

// The folders a killed batch made for its files, where nothing is in them now.
void removeFolders(std::vector<std::string> folders, std::vector<TPlacementRepair>& out) {
  for (const std::string& folder : removeEmptyFolders(std::move(folders), true))
    out.push_back(aboutRecord(Done::FolderRemoved, IncludeTrailingPathDelimiter(folder), ""));
}

// Does what a batch's file asks for: the temporary files its list names are removed, or the groups its
// record names repaired; false with the reason when it is neither a list nor a whole record.
bool recoverText(const std::string& path, const std::string& text, int fd, bool writable, int writeError,
                 std::vector<TPlacementRepair>& out, std::string& why) {
  if (text.size() > kMaxRecordBytes)
    return (why = vep::detail::formatText("it is larger than any record (over %zu bytes)", kMaxRecordBytes)), false;
  long pid = 0;
  std::vector<std::string> temps, folders;
  if (parseWorking(text, pid, temps, &folders)) {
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
    removeFolders(std::move(folders), out);
    dropDone(path, fd, Mark::None, out);
    return true;
  }
  std::vector<RecordEntry> entries;
  RecordJournal journal;
  if (!parseRecord(text, pid, entries, why, &journal)) return false;
  if (journal.Done) {
    dropDone(path, fd, Mark::Already, out);
    return true;
  }
  // What the repair renames goes into the journal, so that a start killed meanwhile is followed by one
  // that tells its renames from anyone else's: without it, nothing is done.
  if (!writable) {
    out.push_back(aboutRecord(Done::RecordRefused, path,
                              "it cannot be written: " + SysErrorMessage(writeError) + "; it is tried again at the next start",
                              writeError));
    return true;
  }
  std::vector<std::string> away;
  if (repair(entries, journal, fd, out, away)) {
    removeFolders(journal.Folders, out);
    dropDone(path, fd, Mark::Now, out);
  } else {
    TPlacementRepair r = aboutRecord(Done::RecordKept, path, "", ENOENT);
    r.Others = std::move(away);
    out.push_back(std::move(r));
  }
  return true;
}
}  // namespace

std::vector<TPlacementRepair> RecoverPlacements(const std::function<void(const std::function<void()>&)>& Waiting) {
  std::vector<TPlacementRepair> out;
  const std::string folder = PlacementRecordFolder();
  // One start repairs at a time, and any other waits until it is done before it goes on to list files
  // that the repair is still moving.
  const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) return out;
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    const auto wait = [lock] {
      while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
      }
    };
    Waiting ? Waiting(wait) : wait();
  }
  std::vector<TSearchRec> names;
  ListDirectoryEntries(folder, names, false);
  for (const TSearchRec& name : names) {
    if ((name.Attr & faDirectory) != 0) continue;
    const bool part = endsWith(name.Name, kRecordPartSuffix);
    if (!part && !endsWith(name.Name, kRecordSuffix)) continue;
    const std::string path = folder + "/" + name.Name;
    bool writable = true;
    int writeError = 0;
    const int fd = lockAbandoned(path, name.Name, writable, writeError);
    if (fd < 0) continue;
    // A record its writer did not finish writing: nothing was placed, and its list of temporary files
    // is still there.
    if (part) {
      dropDone(path, fd, Mark::None, out);
      ::close(fd);
      continue;
    }
    std::string text, why;
    if (!readRecord(fd, text, why)) {
      out.push_back(aboutRecord(Done::RecordRefused, path, why));  // tried again at the next start
    } else if (!recoverText(path, text, fd, writable, writeError, out, why)) {
      // Set aside, so that it is reported once, and everything it names stays as it is.
      const std::string aside = path.substr(0, path.size() - kRecordSuffix.size()) + std::string(kRecordRefusedSuffix);
      out.push_back(aboutRecord(Done::RecordRefused, path,
                                ::rename(path.c_str(), aside.c_str()) == 0 ? why + "; it is kept as " + aside : why));
    }
    ::close(fd);
  }
  ::close(lock);
  return out;
}
