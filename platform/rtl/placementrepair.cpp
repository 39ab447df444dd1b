// What the next start does with the records that killed batches left: each group (shot) a record names
// is brought to one state, finished or taken back, when every file of it stands where and as the batch
// could have left it and every change that takes can be made now; a group whose files moved on since is
// left as it is; one that cannot be settled whole now (a file away, a folder that cannot be written)
// waits in the record, as it stands, until it can be.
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
  int error = 0;  // why it could not be examined (ENOENT: there is nothing)
  TFileIdentity id;
};

Name look(const std::string& path) {
  Name n;
  struct stat st {};
  if (path.empty()) return n;
  if (::lstat(path.c_str(), &st) != 0) {
    n.error = errno;
    n.present = errno != ENOENT && errno != ENOTDIR;
    return n;
  }
  n.present = true;
  n.regular = S_ISREG(st.st_mode);
  if (n.regular) n.id = FileIdentityOfStatus(st);
  return n;
}

// Whether the name can be reached to be looked at: a file is really gone only where its folder is there
// to hold it, on the file system (Device) the file was on. Under a folder moved away, or on a disk
// unplugged (its mount point left empty), it cannot be told from one that will come back.
bool reachable(const Name& n, const std::string& path, uint64_t device) {
  if (n.error == 0) return true;
  if (n.present) return false;  // it cannot be examined (a folder it may not search)
  const std::string folder = ExtractFileDir(path);
  struct stat st {};
  return ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && uint64_t(st.st_dev) == device;
}

// Exactly that file, as it was (its change time too), or the same file with the same bytes.
bool holds(const Name& n, const TFileIdentity& id) { return n.regular && n.id == id; }
bool holdsSame(const Name& n, const TFileIdentity& id) { return n.regular && sameFileAndBytes(n.id, id); }

// Whether two regular files hold the same bytes, read through to the end; false when either cannot be read.
bool sameBytes(const std::string& a, const std::string& b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  const int fb = fa < 0 ? -1 : ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  bool same = false;
  struct stat sa {}, sb {};
  if (fb >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
      sa.st_size == sb.st_size) {
    std::vector<char> ba(size_t(1) << 16), bb(ba.size());
    for (;;) {
      const int64_t na = FileReadAll(fa, ba.data(), int64_t(ba.size()));
      const int64_t nb = FileReadAll(fb, bb.data(), int64_t(bb.size()));
      if (na < 0 || na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) break;
      if (na < int64_t(ba.size())) {
        same = true;
        break;
      }
    }
  }
  if (fb >= 0) ::close(fb);
  if (fa >= 0) ::close(fa);
  return same;
}

// Where a file of a record stands.
enum class Stand {
  Old,      // as it was under its old name (a copy or move: its copy, if any, still in its working file)
  New,      // in place under its new name
  Pending,  // a copy or move whose source is gone: its working file is all there is of it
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
  bool tempAway = false;          // its working file cannot be reached (its folder is not there)
  bool placedThere = false;       // its new name holds the copy the batch placed, changed since or not
  int why = 0;                    // Away, MovedOn: what is wrong (as TPlacementRepair::Error), and where
  std::string where;
  bool removeSource = false, keepTemp = false, rescued = false;
  int failed = 0;  // a change that could not be made: its errno, and the file
  std::string failedAt;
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
  // A working file goes when its copy takes the new name; until then it is needed, and one that cannot be
  // reached keeps its group waiting.
  p.tempAway = !e.Temp.empty() && !t.HasNew && !reachable(p.temp, e.Temp, e.Placed.Device);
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
      // A copy's complete file is of the batch's own making: no one else's copy or rename can be it. Under
      // the new name, the same file written to since is still the batch's copy (when the journal says it
      // took the name: a file system gives the number of a file removed to the next one it makes).
      const bool ours = (t.HasNew && holds(p.dest, t.New)) || (toNew && holdsSame(p.dest, e.Placed));
      p.placedThere = ours || ((t.HasNew || toNew) && p.dest.regular && p.dest.id.Device == e.Placed.Device &&
                               p.dest.id.Inode == e.Placed.Inode);
      p.sourceAsRecorded = (t.HasOld && holds(p.source, t.Old)) || (toOld && holdsSame(p.source, e.Placed));
      // A source is gone only where its folder is there: one on a card unplugged may come back.
      const bool sourceAway = !reachable(p.source, e.Source, e.Seen.Device), gone = !p.source.present && !sourceAway;
      if (ours && sourceAway)
        is(Stand::Away, ENOENT, e.Source);
      else if (ours)
        // A source changed since its copy was made is another version of the picture: its shot stands.
        gone || p.sourceAsRecorded ? is(Stand::New, 0, "") : is(Stand::MovedOn, kFileChangedError, e.Source);
      else if (p.dest.present)
        is(Stand::MovedOn, p.placedThere ? kFileChangedError : EEXIST, e.Dest);
      else if (t.HasNew && !toOld)
        is(Stand::Away, ENOENT, e.Dest);  // it took its name, and is no longer there
      else if (sourceAway)
        is(Stand::Away, ENOENT, e.Source);
      else if (p.tempWhole)
        p.sourceAsRecorded ? is(Stand::Old, 0, "")
        : gone             ? is(Stand::Pending, 0, "")
                           : is(Stand::MovedOn, kFileChangedError, e.Source);
      else if (p.sourceAsRecorded || (e.Kind == Kind::Copy && !gone))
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

// What becomes of one group: repaired one way or the other, left as it is, kept waiting in the record, or
// nothing (an earlier start settled it).
enum class Outcome { Repaired, Left, Waits, Settled };

// One group (shot) of a record, in the record's order: its files, its way, and how that ended.
struct Group {
  std::vector<Plan*> members;
  Outcome outcome = Outcome::Repaired;
  bool forward = false;
  Plan* named = nullptr;  // Left: the file that moved on, or that blocks either way
  int error = 0;          // Waits: why (ENOENT: files not where the record left them), and where
  std::vector<std::string> where;
};

// A group one of whose files moved on is left as it is; one some file of which is away waits for it;
// else it goes forward when every file but rewrites is in place, or when a copy is all there is of a
// picture, and back otherwise (a group of rewrites alone goes forward once one is in place); when it can
// go neither way, it is left as it is, naming the file that blocks the way it would go. Whatever becomes
// of it, its working files go with it: one that cannot be reached keeps it waiting.
void decide(Group& g) {
  Plan* movedOn = nullptr;
  bool away = false, tempAway = false;
  for (Plan* p : g.members) {
    if (!movedOn && p->stand == Stand::MovedOn) movedOn = p;
    away = away || p->stand == Stand::Away;
    tempAway = tempAway || p->tempAway;
  }
  if (tempAway || (away && !movedOn)) {
    g.outcome = Outcome::Waits;
    g.error = ENOENT;
    for (const Plan* p : g.members) {
      if (p->tempAway) g.where.push_back(p->e->Temp);
      if (p->stand == Stand::Away && !movedOn) g.where.push_back(p->where);
    }
    return;
  }
  if (movedOn) {
    g.outcome = Outcome::Left;
    g.named = movedOn;
    return;
  }
  bool others = false, allNew = true, onlyCopy = false, rewriteNew = false;
  for (const Plan* p : g.members) {
    if (p->e->Kind == Kind::Rewrite) {
      rewriteNew = rewriteNew || p->stand == Stand::New;
      continue;
    }
    others = true;
    allNew = allNew && p->stand == Stand::New;
    onlyCopy = onlyCopy || p->stand == Stand::Pending ||
               (p->stand == Stand::New && p->e->Kind != Kind::Rename && !p->source.present);
  }
  const bool prefer = others ? allNew || onlyCopy : rewriteNew;
  Plan* const first = blocker(g.members, prefer);
  if (!first || !blocker(g.members, !prefer)) {
    g.outcome = Outcome::Repaired;
    g.forward = first ? !prefer : prefer;
    return;
  }
  g.outcome = Outcome::Left;
  g.named = first;
  const RecordEntry& e = *first->e;
  if (prefer) {
    first->why = e.Kind == Kind::Rename ? EEXIST : ENOENT;
    first->where = e.Kind == Kind::Rename ? e.Dest : e.Temp;
  } else {
    first->why = EEXIST;
    first->where = e.Source;
  }
}

// Changes the files of a record, or, in a dry run, changes nothing and answers whether each change could
// be made now: whether the folder it changes can be written. The first change of a file that fails is
// kept with it (its errno and the file), and ends what is done for its group.
struct Repairer {
  int journal = -1;  // the record's journal, open for appending (-1: none)
  bool legacy = false;
  bool dryRun = false;
  std::vector<std::string> folders;  // to flush

  static int writable(const std::string& path) {
    const std::string folder = ExtractFileDir(path);
    return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
  }

  static int fail(Plan& p, int err, const std::string& at) {
    if (err != 0 && p.failed == 0) {
      p.failed = err;
      p.failedAt = at;
    }
    return err;
  }

  // Renames a file of the record (its working file or itself) to its new name or back to its old one.
  int rename(Plan& p, const std::string& from, const std::string& to, bool toNew, bool replace = false) {
    if (dryRun) {
      const int err = writable(to);
      return err != 0 ? fail(p, err, to) : fail(p, writable(from), from);
    }
    hookAt(TPlacementStep::Repairing, to);
    noteGoing(journal, p.index, toNew);
    const int err = replace ? (std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno) : renameNoReplace(from, to, true);
    if (err != 0) return fail(p, err, to);
    noteStands(journal, p.index, toNew, to);
    folders.push_back(ExtractFileDir(to));
    if (p.e->Kind == Kind::Rename) folders.push_back(ExtractFileDir(from));
    return 0;
  }

  // Removes a file the repair may remove, named among those removed; one gone already counts as removed
  // (without its name).
  int remove(Plan& p, const std::string& path) {
    if (dryRun) return fail(p, writable(path), path);
    hookAt(TPlacementStep::Repairing, path);
    if (::unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : fail(p, errno, path);
    p.r.Removed.push_back(path);
    folders.push_back(ExtractFileDir(path));
    return 0;
  }

  // A working file that is perhaps all there is of its picture (its source gone) goes back under its old
  // name, where a later run does not take it for a leftover; or stays where it is.
  int putBack(Plan& p) {
    // Its picture stands under its new name already, byte for byte, placed by a run that did not see the
    // record: the working copy would only put it under both names, and goes with the other working files.
    if (p.tempWhole && !p.source.present && sameBytes(p.e->Temp, p.e->Dest)) return 0;
    p.keepTemp = true;
    return p.tempWhole && !p.source.present ? rename(p, p.e->Temp, p.e->Source, false) : 0;
  }

  // Forward: the file takes its new name, unless it has it; a move's old name goes later (removeSources).
  int finish(Plan& p) {
    const RecordEntry& e = *p.e;
    p.r.What = Done::Finished;
    if (p.stand != Stand::New) {
      // A rewrite replaces its file only while that is still the file it was made from.
      if (e.Kind == Kind::Rewrite && !holds(look(e.Source), e.Seen)) return fail(p, kFileChangedError, e.Source);
      const int err = e.Kind == Kind::Rewrite ? rename(p, e.Temp, e.Dest, true, true)
                                              : rename(p, e.Kind == Kind::Rename ? e.Source : e.Temp, e.Dest, true);
      if (err != 0) return err;
    }
    if (e.Kind == Kind::Move && p.sourceAsRecorded) p.removeSource = true;
    return 0;
  }

  // Back: what was placed of the file leaves its new name; a placed copy goes only while its source
  // stands as recorded, and only while it is still the copy placed.
  int takeBack(Plan& p) {
    const RecordEntry& e = *p.e;
    p.r.What = Done::TakenBack;
    if (p.stand != Stand::New) return 0;
    if (e.Kind == Kind::Rewrite) {
      p.r.What = Done::Finished;  // in place, it cannot be taken back
      return 0;
    }
    if (e.Kind == Kind::Rename) return rename(p, e.Dest, e.Source, false);
    if (dryRun) return remove(p, e.Dest);
    hookAt(TPlacementStep::Repairing, e.Dest);
    Plan now = p;
    examine(now, legacy);
    if (now.stand != Stand::New || !now.sourceAsRecorded) return fail(p, kFileChangedError, e.Dest);
    noteGoing(journal, p.index, false);
    if (::unlink(e.Dest.c_str()) != 0 && errno != ENOENT) return fail(p, errno, e.Dest);
    noteStands(journal, p.index, false, e.Source);
    p.r.Removed.push_back(e.Dest);
    folders.push_back(ExtractFileDir(e.Dest));
    return 0;
  }

  // The first file of the group whose change failed, else nullptr.
  static Plan* failure(const Group& g) {
    for (Plan* p : g.members)
      if (p->failed != 0) return p;
    return nullptr;
  }

  // The renames that bring a group where it goes: copies, moves and renames first, rewrites once they are
  // in place, as the batch itself places them. A group left as it is has a copy that is all there is of
  // a picture put under its new name all the same, or back under its old one where the new one is taken.
  bool place(Group& g) {
    if (g.outcome == Outcome::Left) {
      for (Plan* p : g.members) {
        if (p->stand == Stand::Pending && !p->dest.present) {
          p->rescued = true;
          if (finish(*p) != 0) return false;
        } else if (!p->source.present && putBack(*p) != 0) {
          return false;
        }
      }
      return true;
    }
    for (bool rewrites : {false, true})
      for (Plan* p : g.members)
        if ((p->e->Kind == Kind::Rewrite) == rewrites && (g.forward ? finish(*p) : takeBack(*p)) != 0) return false;
    return true;
  }

  // The old names of the finished moves, once their new ones are on the disk.
  bool removeSources(Group& g) {
    for (Plan* p : g.members) {
      if (!p->removeSource) continue;
      // Changed just now: it stays.
      const int err = !dryRun && !holds(look(p->e->Source), p->t->Old) ? fail(*p, kFileChangedError, p->e->Source)
                                                                        : remove(*p, p->e->Source);
      if (err != 0) return false;
    }
    return true;
  }

  // The working files, once nothing needs them.
  bool removeTemps(Group& g) {
    for (Plan* p : g.members)
      if (!p->keepTemp && !p->e->Temp.empty() && holdsSame(look(p->e->Temp), p->e->Placed) && remove(*p, p->e->Temp) != 0)
        return false;
    return true;
  }
};

// Whether every change a group takes can be made now, tried in a dry run on copies of its files.
bool canSettle(const Group& g, bool legacy, int& error, std::string& where) {
  std::vector<Plan> copies;
  copies.reserve(g.members.size());
  Group trial = g;
  for (size_t i = 0; i < g.members.size(); ++i) copies.push_back(*g.members[i]);
  for (size_t i = 0; i < g.members.size(); ++i) trial.members[i] = &copies[i];
  Repairer dry;
  dry.legacy = legacy;
  dry.dryRun = true;
  if (dry.place(trial) && dry.removeSources(trial) && dry.removeTemps(trial)) return true;
  const Plan* failed = Repairer::failure(trial);
  error = failed->failed;
  where = failed->failedAt;
  return false;
}

// The one repair of a group left as it is, naming the file that moved on (or blocks its way), the other
// files of the shot, its pictures under both names, and the working files removed.
TPlacementRepair leftRepair(const Group& g) {
  const Plan& named = *g.named;
  TPlacementRepair r;
  r.What = Done::Left;
  r.Kind = named.e->Kind;
  r.Source = named.e->Source;
  r.Dest = named.e->Dest;
  r.Error = named.why;
  r.Path = named.where;
  for (const Plan* p : g.members) {
    if (p != &named) r.Others.push_back(p->e->Source);
    if (p->e->Kind == Kind::Move && p->placedThere && p->source.present) r.Twice.emplace_back(p->e->Source, p->e->Dest);
    if (!p->rescued) r.Removed.insert(r.Removed.end(), p->r.Removed.begin(), p->r.Removed.end());
  }
  return r;
}

// A group that waits: why, the files in its way, and what this start removed of it before a change failed.
struct Waiting {
  int error = 0;
  std::vector<std::string> where, removed;
};

// Brings the groups of a record not yet settled to one state, or leaves them as they are; a group that
// cannot be settled whole now waits. Each group is tried in a dry run first, so that one whose changes
// cannot all be made is not begun; one whose change fails all the same (another program at work, a file
// that cannot be removed) stops where it is, to be taken up again by the next start. What waits is
// returned; the record stays for it, its groups settled now marked so in its journal (so they are while its
// folders are removed).
std::vector<Waiting> repair(const std::vector<RecordEntry>& entries, const RecordJournal& journal, int fd,
                            std::vector<TPlacementRepair>& out) {
  std::vector<Plan> plans(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    plans[i].index = i;
    plans[i].e = &entries[i];
    plans[i].t = &journal.Files[i];
    examine(plans[i], journal.Legacy);
  }
  // A file of no group is a group of its own; groups in the record's order, each known by its first file.
  std::vector<Group> groups;
  std::vector<size_t> groupOf(plans.size());
  std::map<long, size_t> byKey;
  for (Plan& p : plans) {
    const long key = p.e->Group != 0 ? long(p.e->Group) : -1 - long(p.index);
    const auto [it, fresh] = byKey.emplace(key, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].members.push_back(&p);
    groupOf[p.index] = it->second;
  }
  for (Group& g : groups) {
    const size_t first = g.members.front()->index;
    if (std::find(journal.Resolved.begin(), journal.Resolved.end(), first) != journal.Resolved.end()) {
      g.outcome = Outcome::Settled;
      continue;
    }
    decide(g);
    if (g.outcome == Outcome::Waits) continue;
    std::string where;
    if (!canSettle(g, journal.Legacy, g.error, where)) {
      g.outcome = Outcome::Waits;
      g.where = {where};
    }
  }
  Repairer fix;
  fix.journal = fd;
  fix.legacy = journal.Legacy;
  auto acting = [](const Group& g) { return g.outcome == Outcome::Repaired || g.outcome == Outcome::Left; };
  for (Group& g : groups)
    if (acting(g)) fix.place(g);
  flushFolders(std::move(fix.folders));
  fix.folders.clear();
  for (Group& g : groups)
    if (acting(g) && !Repairer::failure(g)) fix.removeSources(g);
  flushFolders(std::move(fix.folders));
  fix.folders.clear();
  for (Group& g : groups)
    if (acting(g) && !Repairer::failure(g)) fix.removeTemps(g);
  std::vector<Waiting> waits;
  for (Group& g : groups) {
    const Plan* failed = acting(g) ? Repairer::failure(g) : nullptr;
    if (failed) {
      g.outcome = Outcome::Waits;
      g.error = failed->failed;
      g.where = {failed->failedAt};
    }
    if (g.outcome != Outcome::Waits) continue;
    Waiting w{g.error, g.where, {}};
    for (const Plan* p : g.members) w.removed.insert(w.removed.end(), p->r.Removed.begin(), p->r.Removed.end());
    waits.push_back(std::move(w));
  }
  // One repair per file of a repaired group, one per group left (and one for each copy it placed as all
  // there is of its picture), in the record's order.
  for (Plan& p : plans) {
    const Group& g = groups[groupOf[p.index]];
    if (g.outcome == Outcome::Repaired) {
      out.push_back(std::move(p.r));
    } else if (g.outcome == Outcome::Left) {
      if (&p == g.members.front()) out.push_back(leftRepair(g));
      if (p.rescued) out.push_back(p.r);
    }
  }
  // The record stays for what waits, or while the empty folders it names are removed once all is settled: the
  // groups settled now are marked so in its journal, so that a start killed meanwhile does not take up again
  // a group whose working files (and their folder) are gone.
  if (waits.empty() && journal.Folders.empty()) return waits;
  int err = 0;
  for (const Group& g : groups)
    if ((g.outcome == Outcome::Repaired || g.outcome == Outcome::Left) && fd >= 0)
      writeWhole(fd, resolvedLine(g.members.front()->index), err);
  return waits;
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

// The files of a whole record, and its journal; false with the reason when the text is not one.
bool wholeRecord(const std::string& text, long& pid, std::vector<RecordEntry>& entries, RecordJournal& journal,
                 std::string& why) {
  if (text.size() > kMaxRecordBytes)
    return (why = vep::detail::formatText("it is larger than any record (over %zu bytes)", kMaxRecordBytes)), false;
  return parseRecord(text, pid, entries, why, &journal);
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
  long pid = 0;
  std::vector<std::string> temps, folders;
  if (text.size() <= kMaxRecordBytes && parseWorking(text, pid, temps, &folders)) {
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
  if (!wholeRecord(text, pid, entries, journal, why)) return false;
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
  const std::vector<Waiting> waits = repair(entries, journal, fd, out);
  if (waits.empty()) {
    removeFolders(journal.Folders, out);
    dropDone(path, fd, Mark::Now, out);
    return true;
  }
  // The record stays: one repair says so for each reason its groups wait, naming the files in their way.
  const size_t first = out.size();
  for (const Waiting& w : waits) {
    auto it = std::find_if(out.begin() + std::ptrdiff_t(first), out.end(),
                           [&](const TPlacementRepair& r) { return r.Error == w.error; });
    if (it == out.end()) {
      out.push_back(aboutRecord(Done::RecordKept, path, "", w.error));
      it = out.end() - 1;
    }
    it->Others.insert(it->Others.end(), w.where.begin(), w.where.end());
    it->Removed.insert(it->Removed.end(), w.removed.begin(), w.removed.end());
  }
  return true;
}

// A record set aside by an earlier start, said again at each start until it is removed by hand: what it
// names is still as the killed run left it.
TPlacementRepair setAside(const std::string& path) {
  std::string text, why;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = "it cannot be read: " + SysErrorMessage(errno);
  } else {
    long pid = 0;
    std::vector<RecordEntry> entries;
    RecordJournal journal;
    if (readRecord(fd, text, why) && wholeRecord(text, pid, entries, journal, why)) why.clear();
    ::close(fd);
  }
  return aboutRecord(Done::RecordRefused, path,
                     (why.empty() ? "" : why + "; ") +
                         "it was set aside at an earlier start, and is said at each start until it is removed by hand");
}

// What one batch's file in the record folder asks for, unless its writer still runs.
void recoverFile(const std::string& folder, const std::string& name, std::vector<TPlacementRepair>& out) {
  const std::string path = folder + "/" + name;
  if (endsWith(name, kRecordRefusedSuffix)) {
    out.push_back(setAside(path));
    return;
  }
  bool writable = true;
  int writeError = 0;
  const int fd = lockAbandoned(path, name, writable, writeError);
  if (fd < 0) return;
  // A record its writer did not finish writing: nothing was placed, and its list of temporary files
  // is still there.
  if (endsWith(name, kRecordPartSuffix)) {
    dropDone(path, fd, Mark::None, out);
    ::close(fd);
    return;
  }
  std::string text, why;
  if (!readRecord(fd, text, why)) {
    out.push_back(aboutRecord(Done::RecordRefused, path, why));  // tried again at the next start
  } else if (!recoverText(path, text, fd, writable, writeError, out, why)) {
    // Set aside, so that it acts no more, and everything it names stays as it is.
    const std::string aside = path.substr(0, path.size() - kRecordSuffix.size()) + std::string(kRecordRefusedSuffix);
    out.push_back(aboutRecord(Done::RecordRefused, path,
                              ::rename(path.c_str(), aside.c_str()) == 0
                                  ? why + "; it is kept as " + aside + ", and said at each start until it is removed by hand"
                                  : why));
  }
  ::close(fd);
}
}  // namespace

std::vector<TPlacementRepair> RecoverPlacements(const std::function<void(const std::function<void()>&)>& Waiting,
                                                const std::function<void(const std::function<void()>&)>& Serving) {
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
  std::vector<std::string> batches;
  for (const TSearchRec& name : names)
    if ((name.Attr & faDirectory) == 0 && (endsWith(name.Name, kRecordSuffix) || endsWith(name.Name, kRecordPartSuffix) ||
                                           endsWith(name.Name, kRecordRefusedSuffix)))
      batches.push_back(name.Name);
  if (!batches.empty()) {
    const auto work = [&] {
      for (const std::string& name : batches) recoverFile(folder, name, out);
    };
    Serving ? Serving(work) : work();
  }
  ::close(lock);
  return out;
}
