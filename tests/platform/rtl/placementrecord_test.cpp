// The records of placement batches: a batch killed at any instant of its placing leaves a record, and
// the next start brings each of its groups to one state, every file exactly once, whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/rtl/internal.h"
#include "tests/platform/rtl/filetexts.h"
#include "tests/support/testsupport.h"

namespace {
using Kind = TPlacementKind;
using Done = TPlacementRepair::Done;

using filetest::readAll;
using filetest::writeAll;
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// One file of a planned batch, by paths below the fixture's root. Work is what the job's steps add to the
// working copy; a group of 0 stands alone.
struct Op {
  Kind kind;
  const char* source;
  const char* dest;
  const char* work;
  int group;
};

struct Layout {
  const char* name;
  std::vector<Op> ops;
  const char* createdFolder;  // made by the job for its files, or nullptr
};

// A shot is a raw file, its JPEG and a sidecar; the JPEG and the raw file get steps, the sidecar none.
const Layout kLayouts[] = {
    {"rename in place",
     {{Kind::Move, "src/IMG_1.NEF", "src/DSC_1.NEF", "+dated", 1},
      {Kind::Move, "src/IMG_1.JPG", "src/DSC_1.JPG", "+turned", 1},
      {Kind::Rename, "src/IMG_1.xmp", "src/DSC_1.xmp", "", 1},
      {Kind::Rename, "src/IMG_2.xmp", "src/DSC_2.xmp", "", 2},
      {Kind::Move, "src/IMG_2.JPG", "src/DSC_2.JPG", "+turned", 2},
      {Kind::Rewrite, "src/DSC_2.NEF", "src/DSC_2.NEF", "+dated", 2},
      {Kind::Rewrite, "src/DSC_3.JPG", "src/DSC_3.JPG", "+dated", 0},
      {Kind::Rename, "src/IMG_4.wav", "src/DSC_4.wav", "", 0}},
     nullptr},
    {"move into a year folder",
     {{Kind::Move, "src/IMG_1.NEF", "dst/2009/DSC_1.NEF", "+dated", 1},
      {Kind::Move, "src/IMG_1.JPG", "dst/2009/DSC_1.JPG", "+turned", 1},
      {Kind::Rename, "src/IMG_1.xmp", "dst/2009/DSC_1.xmp", "", 1},
      {Kind::Rename, "src/IMG_2.JPG", "dst/2009/DSC_2.JPG", "", 2},
      {Kind::Rename, "src/IMG_2.NEF.xmp", "dst/2009/DSC_2.NEF.xmp", "", 2},
      {Kind::Move, "src/IMG_4.wav", "dst/2009/DSC_4.wav", "", 0}},
     "dst/2009"},
    {"copy into a year folder",
     {{Kind::Copy, "src/IMG_1.NEF", "dst/2009/DSC_1.NEF", "+dated", 1},
      {Kind::Copy, "src/IMG_1.JPG", "dst/2009/DSC_1.JPG", "+turned", 1},
      {Kind::Copy, "src/IMG_1.xmp", "dst/2009/DSC_1.xmp", "", 1},
      {Kind::Copy, "src/IMG_4.wav", "dst/2009/DSC_4.wav", "", 0}},
     "dst/2009"},
};

std::string original(const Op& op) { return std::string("bytes of ") + op.source; }

struct Fixture {
  std::string root = vep::test::makeTempDir("placement");
  explicit Fixture(const Layout& layout) {
    ForceDirectories(root + "/src");
    ForceDirectories(root + "/dst");
    for (const Op& op : layout.ops) writeAll(path(op.source), original(op));
    SetPlacementRecordFolder(records());
  }
  ~Fixture() {
    SetPlacementRecordFolder("");
    std::system(("rm -rf '" + root + "'").c_str());
  }
  std::string path(const char* below) const { return root + "/" + below; }
  std::string records() const { return root + "/records"; }
};

// What the job does: the batch of the layout, each working copy given its steps, then Commit.
void runBatch(const Fixture& f, const Layout& layout) {
  TPlacementBatch batch;
  int group = 0;
  for (const Op& op : layout.ops) {
    if (op.group != group) {
      if (group != 0) batch.EndGroup();
      if (op.group != 0) batch.BeginGroup();
      group = op.group;
    }
    if (layout.createdFolder && !DirectoryExists(f.path(layout.createdFolder))) {
      ForceDirectories(f.path(layout.createdFolder));
      batch.FolderCreated(f.path(layout.createdFolder));
    }
    std::string temp;
    switch (op.kind) {
      case Kind::Copy: temp = batch.Copy(f.path(op.source), f.path(op.dest)); break;
      case Kind::Move: temp = batch.Move(f.path(op.source), f.path(op.dest)); break;
      case Kind::Rewrite: temp = batch.Rewrite(f.path(op.source)); break;
      case Kind::Rename: temp = batch.Rename(f.path(op.source), f.path(op.dest)); break;
    }
    ASSERT_FALSE(temp.empty()) << op.source;
    if (*op.work) {
      // As a step rewrites the working copy: a temporary file of its own beside it, renamed over it.
      const std::string stepTemp = CreateTempFile(ExtractFileDir(temp), kCopyTempPrefix);
      NoteWorkingFile(stepTemp);
      writeAll(stepTemp, original(op) + op.work);
      ASSERT_EQ(::rename(stepTemp.c_str(), temp.c_str()), 0) << stepTemp;
    }
  }
  if (group != 0) batch.EndGroup();
  for (const TPlacementBatch::Outcome& o : batch.Commit()) ASSERT_EQ(o.Error, 0) << o.Dest;
}

// The hook calls of a whole run, in order, as a run on a fixture of its own makes them.
std::vector<TPlacementStep> stepsOf(const Layout& layout) {
  static std::vector<TPlacementStep> seen;
  seen.clear();
  Fixture f(layout);
  SetPlacementHook([](TPlacementStep step, const std::string&) {
    seen.push_back(step);
    return 0;
  });
  runBatch(f, layout);
  SetPlacementHook(nullptr);
  return seen;
}

// Runs Work in a child process killed (SIGKILL) at the At-th hook call of the given step (any step when
// Step is empty); true when it was killed there, false when it ended first.
int killCountdown = 0;
std::optional<TPlacementStep> killStep;
bool killedAt(int at, std::optional<TPlacementStep> step, const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    killCountdown = at;
    killStep = step;
    SetPlacementHook([](TPlacementStep s, const std::string&) {
      if ((!killStep || s == *killStep) && --killCountdown == 0) ::raise(SIGKILL);
      return 0;
    });
    work();
    std::_Exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Every file below Root with its inode and bytes, temporary ones included.
std::map<std::string, std::pair<ino_t, std::string>> treeOf(const std::string& root) {
  std::map<std::string, std::pair<ino_t, std::string>> out;
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    std::vector<TSearchRec> entries;
    ListDirectory(root + dir, entries);
    for (const TSearchRec& e : entries) {
      if (e.Attr & faDirectory) {
        walk(dir + e.Name + "/");
        continue;
      }
      struct stat st {};
      ::lstat((root + dir + e.Name).c_str(), &st);
      out[dir + e.Name] = {st.st_ino, readAll(root + dir + e.Name)};
    }
  };
  walk("/");
  return out;
}

int tempsIn(const std::map<std::string, std::pair<ino_t, std::string>>& tree) {
  int n = 0;
  for (const auto& [path, mark] : tree) n += IsTransferTempName(ExtractFileName(path));
  return n;
}

// Whether each file of the layout is as it was (false) or complete in its new place (true); fails when
// it is neither. A group's files all share one state.
std::map<int, bool> expectOneStatePerGroup(const Fixture& f, const Layout& layout) {
  std::map<int, bool> groupDone;
  for (size_t i = 0; i < layout.ops.size(); ++i) {
    const Op& op = layout.ops[i];
    SCOPED_TRACE(op.source);
    const std::string was = original(op), done = was + op.work;
    const std::string source = f.path(op.source), dest = f.path(op.dest);
    bool isNew = false;
    switch (op.kind) {
      case Kind::Rewrite:
        isNew = readAll(source) == done;
        EXPECT_EQ(readAll(source), isNew ? done : was);
        break;
      case Kind::Copy:
        EXPECT_EQ(readAll(source), was);
        isNew = exists(dest);
        EXPECT_EQ(isNew ? readAll(dest) : done, done);
        break;
      default:
        isNew = exists(dest);
        EXPECT_NE(exists(source), isNew) << "exactly one of its names";
        EXPECT_EQ(readAll(isNew ? dest : source), isNew ? done : was);
    }
    const int group = op.group != 0 ? op.group : 1000 + int(i);
    const auto [it, fresh] = groupDone.emplace(group, isNew);
    EXPECT_TRUE(fresh || it->second == isNew) << "its group is split";
  }
  return groupDone;
}

// After a recovery: each file in one state with its group, no temporary file anywhere, no record left.
void expectRecovered(const Fixture& f, const Layout& layout) {
  expectOneStatePerGroup(f, layout);
  EXPECT_EQ(tempsIn(treeOf(f.root)), 0);
  std::vector<TSearchRec> records;
  ListDirectory(f.records(), records);
  EXPECT_TRUE(records.empty()) << records[0].Name;
}

// The repairs of files and records, without the folders of the job's found empty and removed.
std::vector<TPlacementRepair> withoutFolders(std::vector<TPlacementRepair> repairs) {
  std::erase_if(repairs, [](const TPlacementRepair& r) { return r.What == Done::FolderRemoved; });
  return repairs;
}

const TPlacementRepair* repairOf(const std::vector<TPlacementRepair>& repairs, const std::string& source) {
  for (const TPlacementRepair& r : repairs)
    if (r.Source == source && (r.What != Done::WorkingFileRemoved)) return &r;
  return nullptr;
}
}  // namespace

// A batch killed at each of its hook calls in turn (a copy under way, a step's own temporary file beside
// a working copy, the copies flushed, the record written, before and after each file takes its name,
// after each source is removed), then the next start: every file is once, whole, in one state with its group (finished when the whole group took its
// names, else taken back), each file of the record has its one repair, and no working file or record is
// left. A second start finds nothing more to do.
TEST(PlacementRecord, TheNextStartFinishesOrTakesBackWhatAKilledBatchLeft) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::vector<TPlacementStep> steps = stepsOf(layout);
    size_t recordedAt = 0;
    while (recordedAt < steps.size() && steps[recordedAt] != TPlacementStep::Recorded) ++recordedAt;
    ASSERT_LT(recordedAt, steps.size());
    bool sawFinished = false, sawTakenBack = false;
    for (size_t k = 1; k <= steps.size(); ++k) {
      SCOPED_TRACE("killed at hook call " + std::to_string(k) + " of " + std::to_string(steps.size()));
      Fixture f(layout);
      ASSERT_TRUE(killedAt(int(k), std::nullopt, [&] { runBatch(f, layout); }));
      const int temps = tempsIn(treeOf(f.root));
      const std::vector<TPlacementRepair> repairs = withoutFolders(RecoverPlacements());
      expectRecovered(f, layout);
      const std::map<int, bool> groups = expectOneStatePerGroup(f, layout);
      int removed = 0;
      for (const TPlacementRepair& r : repairs) removed += r.What == Done::WorkingFileRemoved;
      if (k <= recordedAt) {
        // Nothing placed yet: the list of working files tells them, and every file is as it was.
        EXPECT_EQ(removed, temps);
        EXPECT_EQ(size_t(removed), repairs.size());
        for (const auto& [group, isNew] : groups) EXPECT_FALSE(isNew) << group;
        continue;
      }
      EXPECT_EQ(removed, 0);
      ASSERT_EQ(repairs.size(), layout.ops.size());
      for (size_t i = 0; i < layout.ops.size(); ++i) {
        const Op& op = layout.ops[i];
        SCOPED_TRACE(op.source);
        const TPlacementRepair& r = repairs[i];
        EXPECT_EQ(r.Source, f.path(op.source));
        EXPECT_EQ(r.Dest, f.path(op.dest));
        EXPECT_EQ(r.Kind, op.kind);
        const bool isNew = groups.at(op.group != 0 ? op.group : 1000 + int(i));
        EXPECT_EQ(int(r.What), int(isNew ? Done::Finished : Done::TakenBack));
        (isNew ? sawFinished : sawTakenBack) = true;
      }
      EXPECT_TRUE(RecoverPlacements().empty()) << "a second start has nothing left to do";
    }
    EXPECT_TRUE(sawFinished && sawTakenBack);
  }
}

// The next start killed in its turn, at each change it makes, for a batch killed at each instant: the
// start after it does the rest, to the same single state.
TEST(PlacementRecord, AStartKilledWhileItRepairsIsFinishedByTheNext) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::vector<TPlacementStep> steps = stepsOf(layout);
    for (size_t k = 1; k <= steps.size(); ++k) {
      // Before its record, a batch leaves only the list of its working files: one such instant will do.
      if (k < steps.size() && steps[k - 1] < TPlacementStep::Flushed) continue;
      for (int j = 1;; ++j) {
        SCOPED_TRACE("batch killed at call " + std::to_string(k) + ", its repair at change " + std::to_string(j));
        Fixture f(layout);
        ASSERT_TRUE(killedAt(int(k), std::nullopt, [&] { runBatch(f, layout); }));
        const bool killed = killedAt(j, TPlacementStep::Repairing, [] { RecoverPlacements(); });
        RecoverPlacements();
        expectRecovered(f, layout);
        if (!killed || testing::Test::HasFailure()) break;
      }
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Files another program changed, removed or put in the way after the kill. What it changed is never
// finished over nor removed. A file that stands under its old or new name as the batch left it goes with
// its group, the rest of which goes where it would have gone; a group one of whose files is nowhere the
// batch could have left it (its source changed since it was copied, too) is left as it stands, with one
// repair naming that file and the pictures under both names.
TEST(PlacementRecord, AFileChangedByAnotherProgramIsLeftAsItIs) {
  const Layout& renameLayout = kLayouts[0];
  const Layout& moveLayout = kLayouts[1];
  auto appended = [](const std::string& p) { writeAll(p, readAll(p) + " and more"); };
  const struct {
    const char* name;
    const Layout& layout;
    TPlacementStep step;
    int at;
    const char* changed;  // the file the other program changes, below the root
    std::function<void(const std::string&)> change;
    const char* leftSource;  // the source of the file left as it is (nullptr: none)
    int error;               // its repair's error
    const char* errorAt;     // where the error is
    bool groupDone;          // where the rest of its group goes
    bool wholeShot;          // the whole group is left as it is, with the one repair
    std::vector<const char*> twice;  // the old names of its pictures said to be under both names
  } kRows[] = {
      {"a source rewritten in place once its whole shot was placed", moveLayout, TPlacementStep::Placed, 3,
       "src/IMG_1.JPG",
       [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "BYTES", 5, 0), 5);
         ::close(fd);
       },
       "src/IMG_1.JPG", kFileChangedError, "src/IMG_1.JPG", false, true, {"src/IMG_1.NEF", "src/IMG_1.JPG"}},
      {"a placed JPEG's source changed while its shot was placed in part", moveLayout, TPlacementStep::Placed, 2,
       "src/IMG_1.JPG", appended, "src/IMG_1.JPG", kFileChangedError, "src/IMG_1.JPG", false, true,
       {"src/IMG_1.NEF", "src/IMG_1.JPG"}},
      {"a placed copy's owner set again (chown) while its shot was placed in part", moveLayout, TPlacementStep::Placed,
       2, "dst/2009/DSC_1.NEF",
       [](const std::string& p) {
         // Nothing but its change time moves, as with chown -R; file times move in clock ticks.
         struct stat before {}, after {};
         ASSERT_EQ(::stat(p.c_str(), &before), 0);
         for (int tries = 0;; ++tries) {
           ASSERT_EQ(::chown(p.c_str(), before.st_uid, before.st_gid), 0);
           ASSERT_EQ(::stat(p.c_str(), &after), 0);
           if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
           ASSERT_LT(tries, 1000) << "the change time never moved";
           ::usleep(1000);
         }
       },
       "src/IMG_1.NEF", kFileChangedError, "dst/2009/DSC_1.NEF", false, true, {"src/IMG_1.NEF", "src/IMG_1.JPG"}},
      {"a placed copy written to while its shot was placed in part", renameLayout, TPlacementStep::Placed, 1,
       "src/DSC_1.NEF", appended, "src/IMG_1.NEF", kFileChangedError, "src/DSC_1.NEF", false, true, {"src/IMG_1.NEF"}},
      {"a file to rewrite changed before it was replaced", renameLayout, TPlacementStep::Recorded, 1, "src/DSC_3.JPG",
       [](const std::string& p) { writeAll(p, "another picture"); }, "src/DSC_3.JPG", kFileChangedError,
       "src/DSC_3.JPG", false, false, {}},
      {"the old name of a renamed sidecar taken by another file: the shot can only go forward", renameLayout,
       TPlacementStep::Placed, 4, "src/IMG_2.xmp", [](const std::string& p) { writeAll(p, "another sidecar"); },
       nullptr, 0, nullptr, true, false, {}},
      {"a source removed while its shot was placed in part: its copy is all that is left", moveLayout,
       TPlacementStep::Placed, 1, "src/IMG_1.NEF", [](const std::string& p) { ::unlink(p.c_str()); }, nullptr, 0,
       nullptr, true, false, {}},
      {"a source removed and its new name taken before its copy was placed: the copy goes back under the old name",
       moveLayout, TPlacementStep::Placed, 1, "dst/2009/DSC_1.JPG",
       [](const std::string& p) {
         writeAll(p, "another picture");
         ::unlink((ExtractFileDir(ExtractFileDir(ExtractFileDir(p))) + "/src/IMG_1.JPG").c_str());
       },
       "src/IMG_1.JPG", EEXIST, "dst/2009/DSC_1.JPG", false, true, {"src/IMG_1.NEF"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    Fixture f(row.layout);
    ASSERT_TRUE(killedAt(row.at, row.step, [&] { runBatch(f, row.layout); }));
    row.change(f.path(row.changed));
    const auto before = treeOf(f.root);
    const std::vector<TPlacementRepair> repairs = RecoverPlacements();
    const auto after = treeOf(f.root);
    const std::string changed = std::string("/") + row.changed;
    if (before.count(changed)) {
      ASSERT_TRUE(after.count(changed)) << "removed";
      EXPECT_EQ(after.at(changed), before.at(changed)) << "not as the other program left it";
    }
    EXPECT_EQ(tempsIn(after), 0);
    const Op* leftOp = nullptr;
    size_t members = 0;
    for (const Op& op : row.layout.ops)
      if (std::string(op.source) == (row.leftSource ? row.leftSource : row.changed)) leftOp = &op;
    ASSERT_TRUE(leftOp);
    for (const Op& op : row.layout.ops) members += leftOp->group != 0 && op.group == leftOp->group;
    ASSERT_EQ(repairs.size(), row.layout.ops.size() - (row.wholeShot ? members - 1 : 0));
    // The others of the group: in one state, where the group went; or, left with it, each as it was.
    for (const Op& op : row.layout.ops) {
      if (leftOp->group == 0 || op.group != leftOp->group || &op == leftOp) continue;
      SCOPED_TRACE(op.source);
      const TPlacementRepair* r = repairOf(repairs, f.path(op.source));
      if (row.wholeShot) {
        EXPECT_FALSE(r) << "one repair for the whole shot";
        for (const char* name : {op.source, op.dest}) {
          const std::string below = std::string("/") + name;
          EXPECT_EQ(after.count(below), before.count(below)) << name;
          if (before.count(below) && after.count(below)) {
            EXPECT_EQ(after.at(below), before.at(below)) << name;
          }
        }
        continue;
      }
      ASSERT_TRUE(r);
      EXPECT_EQ(int(r->What), int(row.groupDone ? Done::Finished : Done::TakenBack));
      const bool inPlace = op.kind == Kind::Rewrite ? readAll(f.path(op.source)) == original(op) + op.work
                                                    : exists(f.path(op.dest));
      EXPECT_EQ(inPlace, row.groupDone);
    }
    const TPlacementRepair* r = repairOf(repairs, f.path(leftOp->source));
    ASSERT_TRUE(r);
    if (!row.leftSource) {
      EXPECT_EQ(int(r->What), int(Done::Finished));
      EXPECT_EQ(readAll(f.path(leftOp->dest)), original(*leftOp) + leftOp->work);
      continue;
    }
    EXPECT_EQ(int(r->What), int(Done::Left));
    EXPECT_EQ(r->Error, row.error);
    EXPECT_EQ(r->Path, f.path(row.errorAt));
    EXPECT_EQ(r->Others.size(), row.wholeShot ? members - 1 : 0);
    std::vector<std::pair<std::string, std::string>> twice;
    for (const char* old : row.twice)
      for (const Op& op : row.layout.ops)
        if (std::string(op.source) == old) twice.emplace_back(f.path(op.source), f.path(op.dest));
    EXPECT_EQ(r->Twice, twice);
    // A working copy that is all there is of its picture is not left hidden, where a later run would take it for
    // a leftover: it is back under its old name.
    const std::string old = std::string("/") + leftOp->source;
    if (!before.count(old) && after.count(old)) {
      EXPECT_EQ(after.at(old).second, original(*leftOp) + leftOp->work);
    }
  }
}

// A record damaged or cut short is refused with its reason, and nothing it names is touched: every
// file, working files included, stays as the kill left it. It is set aside, and said again, with its
// reason, at each start until it is removed by hand.
TEST(PlacementRecord, ADamagedOrCutRecordIsRefusedWithItsReasonAndChangesNothing) {
  const Layout& layout = kLayouts[1];
  using Damage = std::function<std::string(const std::string&)>;
  // A record rebuilt from its own entries, one of them changed, with a checksum that fits.
  auto rebuilt = [](const std::function<void(vep::files::detail::RecordEntry&)>& edit) -> Damage {
    return [edit](const std::string& text) {
      long pid = 0;
      std::vector<vep::files::detail::RecordEntry> entries;
      std::string why;
      EXPECT_TRUE(vep::files::detail::parseRecord(text, pid, entries, why)) << why;
      edit(entries[1]);
      return vep::files::detail::recordText(pid, entries);
    };
  };
  const size_t endLine = std::string("end ").size();
  const struct {
    const char* name;
    Damage damage;
    const char* reason;
  } kRows[] = {
      {"cut in a file's line", [](const std::string& t) { return t.substr(0, t.size() / 2); }, "cut short"},
      {"cut before its end line", [](const std::string& t) { return t.substr(0, t.rfind("end ")); }, "cut short"},
      {"its end line's line feed lost", [](const std::string& t) { return t.substr(0, t.find('\n', t.rfind("end "))); },
       "cut short"},
      {"a byte of a name changed",
       [](std::string t) {
         t[t.find("IMG_1.JPG")] = 'J';
         return t;
       },
       "checksum does not match"},
      {"its checksum changed",
       [](std::string t) {
         char& c = t[t.find('\n', t.rfind("end ")) - 1];
         c = c == '0' ? '1' : '0';
         return t;
       },
       "checksum does not match"},
      {"its end line damaged", [&](std::string t) { return t.substr(0, t.rfind("end ") + endLine) + "x 1\n"; },
       "end line is damaged"},
      {"zeros in place of its bytes", [](const std::string& t) { return std::string(t.size(), '\0'); },
       "not a placement record"},
      {"larger than any record", [](const std::string& t) { return t + std::string(17 << 20, 'x'); }, "larger than"},
      {"a name that is not a whole path",
       rebuilt([](vep::files::detail::RecordEntry& e) { e.Source = "src/IMG_1.JPG"; }), "line 3: a file's name"},
      {"a temporary file away from its destination",
       rebuilt([](vep::files::detail::RecordEntry& e) { e.Temp = ExtractFilePath(e.Source) + ExtractFileName(e.Temp); }),
       "line 3: its temporary file"},
      {"a temporary file that is a picture",
       rebuilt([](vep::files::detail::RecordEntry& e) { e.Temp = ExtractFilePath(e.Dest) + "DSC_9.JPG"; }),
       "line 3: its temporary file"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    Fixture f(layout);
    ASSERT_TRUE(killedAt(2, TPlacementStep::Placed, [&] { runBatch(f, layout); }));
    std::vector<TSearchRec> records;
    ASSERT_TRUE(ListDirectory(f.records(), records));
    ASSERT_EQ(records.size(), 1u);
    const std::string record = f.records() + "/" + records[0].Name;
    writeAll(record, row.damage(readAll(record)));
    auto before = treeOf(f.root);
    const std::vector<TPlacementRepair> repairs = RecoverPlacements();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(int(repairs[0].What), int(Done::RecordRefused));
    EXPECT_EQ(repairs[0].Path, record);
    EXPECT_NE(repairs[0].Reason.find(row.reason), std::string::npos) << repairs[0].Reason;
    auto after = treeOf(f.root);
    // The record itself is set aside under a name that says so.
    const std::string inRecords = "/records/" + records[0].Name;
    ASSERT_TRUE(before.count(inRecords));
    const std::string aside = inRecords.substr(0, inRecords.size() - 6) + ".batch.refused";
    EXPECT_EQ(after.at(aside), before.at(inRecords));
    before.erase(inRecords);
    after.erase(aside);
    EXPECT_EQ(after, before) << "everything as the kill left it";
    EXPECT_GT(tempsIn(after), 0);
    const std::string setAside = f.root + aside;
    const auto kept = treeOf(f.root);
    for (int start = 0; start < 2; ++start) {
      const std::vector<TPlacementRepair> again = RecoverPlacements();
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(int(again[0].What), int(Done::RecordRefused));
      EXPECT_EQ(again[0].Path, setAside);
      EXPECT_NE(again[0].Reason.find(row.reason), std::string::npos) << again[0].Reason;
      EXPECT_NE(again[0].Reason.find("until it is removed by hand"), std::string::npos) << again[0].Reason;
    }
    EXPECT_EQ(treeOf(f.root), kept) << "nothing changed";
    ::unlink(setAside.c_str());
    EXPECT_TRUE(RecoverPlacements().empty()) << "removed by hand, it is said no more";
  }
}

// The record of a batch whose process still runs (stopped in the middle of placing, or this very
// process's own batch) is not touched; once the process is gone, its record is recovered.
TEST(PlacementRecord, ARecordWhoseWriterStillRunsIsLeftAlone) {
  const Layout& layout = kLayouts[0];
  Fixture f(layout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    SetPlacementHook([](TPlacementStep s, const std::string&) {
      if (s == TPlacementStep::Placed) ::raise(SIGSTOP);
      return 0;
    });
    runBatch(f, layout);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  writeAll(f.path("src/own.jpg"), "own");
  {
    TPlacementBatch own;
    const std::string temp = own.Copy(f.path("src/own.jpg"), f.path("dst/own.jpg"));
    ASSERT_FALSE(temp.empty());
    const auto before = treeOf(f.root);
    EXPECT_TRUE(RecoverPlacements().empty());
    EXPECT_EQ(treeOf(f.root), before);
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(RecoverPlacements().size(), layout.ops.size());
    EXPECT_TRUE(exists(temp)) << "this process's own batch is still pending";
  }
  expectRecovered(f, layout);
}

namespace {
// The one record a killed batch left in the fixture's record folder.
std::string recordIn(const Fixture& f) {
  std::vector<TSearchRec> names;
  ListDirectory(f.records(), names);
  for (const TSearchRec& n : names)
    if (ExtractFileExt(n.Name) == ".batch") return f.records() + "/" + n.Name;
  return "";
}

using Tree = std::map<std::string, std::pair<ino_t, std::string>>;

// Every file that went between two looks at the tree is named among the files a repair removed; one that
// stands under another name (a working file that took its new name) was not removed.
void expectRemovalsNamed(const Fixture& f, const Tree& before, const Tree& after,
                         const std::vector<TPlacementRepair>& repairs) {
  for (const auto& [path, mark] : before) {
    if (after.count(path) || path.rfind("/records/", 0) == 0) continue;
    if (std::any_of(after.begin(), after.end(), [&](const auto& now) { return now.second == mark; })) continue;
    bool named = false;
    for (const TPlacementRepair& r : repairs)
      named = named || std::find(r.Removed.begin(), r.Removed.end(), f.root + path) != r.Removed.end();
    EXPECT_TRUE(named) << path << " was removed without a word";
  }
}

// The layout's groups of which the killed batch placed nothing, by the group of their first file.
std::vector<int> groupsUnplaced(const Fixture& f, const Layout& layout) {
  std::map<int, bool> placed;
  for (size_t i = 0; i < layout.ops.size(); ++i) {
    const Op& op = layout.ops[i];
    const bool isNew = op.kind == Kind::Rewrite ? readAll(f.path(op.source)) != original(op) : exists(f.path(op.dest));
    placed[op.group != 0 ? op.group : 1000 + int(i)] |= isNew;
  }
  std::vector<int> out;
  for (const auto& [group, any] : placed)
    if (!any) out.push_back(group);
  return out;
}

int groupOf(const Layout& layout, size_t i) { return layout.ops[i].group != 0 ? layout.ops[i].group : 1000 + int(i); }

// What another run does once the record is out of its sight (another state folder): the working files
// the killed batch left are removed as leftovers, and each shot of which nothing was placed is placed
// anew: a rename by a rename, a move or copy as a new file beside its destination (as across file
// systems, or with steps), the move's source removed. Returns the groups it placed.
std::vector<int> anotherRunPlaces(const Fixture& f, const Layout& layout) {
  const std::vector<int> groups = groupsUnplaced(f, layout);
  for (const auto& [path, mark] : treeOf(f.root))
    if (IsTransferTempName(ExtractFileName(path))) ::unlink((f.root + path).c_str());
  for (size_t i = 0; i < layout.ops.size(); ++i) {
    const Op& op = layout.ops[i];
    if (std::find(groups.begin(), groups.end(), groupOf(layout, i)) == groups.end()) continue;
    ForceDirectories(ExtractFileDir(f.path(op.dest)));
    if (op.kind == Kind::Rename) {
      EXPECT_TRUE(RenameFile(f.path(op.source), f.path(op.dest))) << op.source;
      continue;
    }
    const std::string made = f.path(op.dest) + ".new";
    writeAll(made, original(op) + op.work);
    EXPECT_EQ(::rename(made.c_str(), f.path(op.dest).c_str()), 0) << op.dest;
    if (op.kind == Kind::Move) ::unlink(f.path(op.source).c_str());
  }
  return groups;
}

// The layout without the given groups.
Layout without(const Layout& layout, const std::vector<int>& groups) {
  Layout rest{layout.name, {}, layout.createdFolder};
  for (size_t i = 0; i < layout.ops.size(); ++i)
    if (std::find(groups.begin(), groups.end(), groupOf(layout, i)) == groups.end()) rest.ops.push_back(layout.ops[i]);
  return rest;
}
}  // namespace

// A record met after the files of some of its shots moved on: another run placed them while the record
// was out of its sight (renamed by another rename, copied anew), or the record names an unrelated file
// as its placed copy. Each such shot is left exactly as it is, with one repair naming the file that moved
// on; the other shots are brought to one state as ever, and nothing goes without being named.
TEST(PlacementRecord, ShotsThatMovedOnAreLeftAsTheyAre) {
  const struct {
    const char* name;
    const Layout& layout;
    int placedAt;  // the kill: at this Placed call
    // What happens before the next start; the groups it moved on.
    std::function<std::vector<int>(const Fixture&, const Layout&, const std::string& record)> meanwhile;
  } kRows[] = {
      {"another run placed what was not placed (rename in place)", kLayouts[0], 1,
       [](const Fixture& f, const Layout& l, const std::string&) { return anotherRunPlaces(f, l); }},
      {"another run placed what was not placed (move)", kLayouts[1], 3,
       [](const Fixture& f, const Layout& l, const std::string&) { return anotherRunPlaces(f, l); }},
      {"a copy group whose placed entry names an unrelated file", kLayouts[2], 2,
       [](const Fixture& f, const Layout&, const std::string& record) {
         // The record rebuilt with its checksum, its journal kept: the first copy's entry names another
         // picture of the user's as its placed copy.
         const std::string text = readAll(record);
         long pid = 0;
         std::vector<vep::files::detail::RecordEntry> entries;
         std::string why;
         EXPECT_TRUE(vep::files::detail::parseRecord(text, pid, entries, why)) << why;
         const std::string unrelated = f.path("dst/2009/IMG_0099.JPG");
         writeAll(unrelated, "the only copy of another picture");
         TFileIdentity id;
         EXPECT_TRUE(FileIdentityOf(unrelated, id));
         entries[0].Dest = unrelated;
         entries[0].Placed = id;
         writeAll(record, vep::files::detail::recordText(pid, entries) + text.substr(text.find('\n', text.rfind("end ")) + 1));
         return std::vector<int>{1};
       }},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    Fixture f(row.layout);
    ASSERT_TRUE(killedAt(row.placedAt, TPlacementStep::Placed, [&] { runBatch(f, row.layout); }));
    const std::string record = recordIn(f);
    ASSERT_FALSE(record.empty());
    // Out of sight of the other run: its own batches keep their records elsewhere.
    ASSERT_EQ(::rename(f.records().c_str(), (f.root + "/away").c_str()), 0);
    const std::vector<int> movedOn = row.meanwhile(f, row.layout, f.root + "/away/" + ExtractFileName(record));
    ASSERT_FALSE(movedOn.empty());
    std::system(("rm -rf '" + f.records() + "'").c_str());
    ASSERT_EQ(::rename((f.root + "/away").c_str(), f.records().c_str()), 0);

    const Tree before = treeOf(f.root);
    const std::vector<TPlacementRepair> repairs = RecoverPlacements();
    const Tree after = treeOf(f.root);
    expectRemovalsNamed(f, before, after, repairs);
    // The shots that moved on: every name of theirs as it was, one repair for each.
    for (size_t i = 0; i < row.layout.ops.size(); ++i) {
      if (std::find(movedOn.begin(), movedOn.end(), groupOf(row.layout, i)) == movedOn.end()) continue;
      for (const char* name : {row.layout.ops[i].source, row.layout.ops[i].dest}) {
        const std::string below = std::string("/") + name;
        if (IsTransferTempName(ExtractFileName(below))) continue;
        EXPECT_EQ(after.count(below), before.count(below)) << name;
        if (before.count(below) && after.count(below)) {
          EXPECT_EQ(after.at(below), before.at(below)) << name;
        }
      }
    }
    EXPECT_EQ(after.count("/dst/2009/IMG_0099.JPG"), before.count("/dst/2009/IMG_0099.JPG"));
    int left = 0;
    for (const TPlacementRepair& r : repairs) {
      if (r.What != Done::Left) continue;
      ++left;
      EXPECT_TRUE(exists(r.Path) || r.Error == ENOENT) << r.Path;
    }
    EXPECT_EQ(left, int(movedOn.size()));
    expectOneStatePerGroup(f, without(row.layout, movedOn));
    EXPECT_EQ(tempsIn(after), 0);
    EXPECT_EQ(recordIn(f), "");
  }
}

namespace {
// A record's text as the version before this one wrote it: its own first line, and no journal.
std::string firstVersionRecord(long pid, const std::vector<vep::files::detail::RecordEntry>& entries) {
  using namespace vep::files::detail;
  std::string text = std::string(kLegacyRecordHeader) + recordText(pid, entries).substr(kRecordHeader.size());
  const size_t end = text.rfind("end ");
  char line[64];
  std::snprintf(line, sizeof line, "end %zu %08lx\n", entries.size(),
                crc32(0L, reinterpret_cast<const Bytef*>(text.data()), uInt(end)));
  return text.substr(0, end) + line;
}
}  // namespace

// A copy group placed in part, to be taken back, one of whose placed copies the repair may not take: the
// record (rebuilt, with a checksum that fits) names another picture of the user's as that copy, or the
// copy's source was changed since by another program, which makes the copy another version of the
// picture: the shot is left as it stands. Nothing of the user's goes: a placed copy is removed only while
// it is the copy the batch placed and its source stands as recorded. The working files that go are named.
// Another picture under the new name of a copy the batch did not place takes that name, even with the
// number of the copy's working file (a file system gives the number of a file removed to the next one it
// makes).
TEST(PlacementRecord, APlacedCopyGoesOnlyWhileItsSourceStandsAsRecorded) {
  const Layout& layout = kLayouts[2];  // killed once the raw file and the JPEG are placed, not the sidecar
  const struct {
    const char* name;
    int another;         // the file whose placed copy the record names another picture as (-1: none)
    bool numberOnly;     // ...by its number alone, the picture under that file's new name
    bool firstVersion;   // the record as the version before this one wrote it (no journal)
    bool sourceChanged;  // the raw file's source changed since
    int left;            // the file the shot's repair names, left as it is
    int leftError;       // its error
    bool atSource;       // where: its source (else its new name)
  } kRows[] = {
      {"another picture named as the placed copy", 0, false, false, false, 0, kFileChangedError, false},
      {"another picture named as the placed copy of a changed source, in a record of the last version", 0, false,
       true, true, 0, kFileChangedError, true},
      {"another picture under the new name of a copy not placed, with the number of its working file", 2, true,
       false, false, 2, EEXIST, false},
      {"a placed copy whose source changed since", -1, false, false, true, 0, kFileChangedError, true},
      {"a placed copy whose source changed since, in a record of the last version", -1, false, true, true, 0,
       kFileChangedError, true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    Fixture f(layout);
    ASSERT_TRUE(killedAt(2, TPlacementStep::Placed, [&] { runBatch(f, layout); }));
    const std::string record = recordIn(f);
    ASSERT_FALSE(record.empty());
    const std::string text = readAll(record);
    long pid = 0;
    std::vector<vep::files::detail::RecordEntry> entries;
    std::string why;
    ASSERT_TRUE(vep::files::detail::parseRecord(text, pid, entries, why)) << why;
    ASSERT_EQ(entries[0].Source, f.path(layout.ops[0].source));
    if (row.another >= 0) {
      vep::files::detail::RecordEntry& e = entries[size_t(row.another)];
      const std::string picture = row.numberOnly ? e.Dest : f.path("dst/2009/IMG_0099.NEF");
      writeAll(picture, "the only copy of another picture");
      TFileIdentity id;
      ASSERT_TRUE(FileIdentityOf(picture, id));
      e.Placed.Device = id.Device;
      e.Placed.Inode = id.Inode;
      if (!row.numberOnly) e.Placed = id;
      e.Dest = picture;
    }
    const std::string journal = text.substr(text.find('\n', text.rfind("end ")) + 1);
    writeAll(record, row.firstVersion ? firstVersionRecord(pid, entries)
                                        : vep::files::detail::recordText(pid, entries) + journal);
    if (row.sourceChanged) writeAll(entries[0].Source, "the raw file, edited since");

    const Tree before = treeOf(f.root);
    const std::vector<TPlacementRepair> repairs = RecoverPlacements();
    const Tree after = treeOf(f.root);
    for (const auto& [path, mark] : before) {
      if (IsTransferTempName(ExtractFileName(path)) || path.rfind("/records/", 0) == 0) continue;
      ASSERT_TRUE(after.count(path)) << path << " was removed";
      EXPECT_EQ(after.at(path), mark) << path;
    }
    expectRemovalsNamed(f, before, after, repairs);
    // The shot left as it is, its one repair naming the file in the way.
    const vep::files::detail::RecordEntry& left = entries[size_t(row.left)];
    const TPlacementRepair* r = repairOf(repairs, left.Source);
    ASSERT_TRUE(r);
    EXPECT_EQ(int(r->What), int(Done::Left));
    EXPECT_EQ(r->Error, row.leftError);
    EXPECT_EQ(r->Path, row.atSource ? left.Source : left.Dest);
    EXPECT_EQ(r->Others.size(), entries.size() - 2);
    EXPECT_EQ(recordIn(f), "");
  }
}

// A record whose files are all away (their folders moved elsewhere) changes nothing and stays, saying so
// at each start; once they are back, the next start repairs them as ever.
TEST(PlacementRecord, ARecordWaitsForItsFilesToComeBack) {
  for (const Layout& layout : {kLayouts[0], kLayouts[1]}) {
    SCOPED_TRACE(layout.name);
    Fixture f(layout);
    ASSERT_TRUE(killedAt(2, TPlacementStep::Placed, [&] { runBatch(f, layout); }));
    const std::string record = recordIn(f);
    ASSERT_EQ(::rename(f.path("src").c_str(), f.path("src.away").c_str()), 0);
    ASSERT_EQ(::rename(f.path("dst").c_str(), f.path("dst.away").c_str()), 0);
    const Tree before = treeOf(f.root);
    for (int start = 0; start < 2; ++start) {
      const std::vector<TPlacementRepair> repairs = RecoverPlacements();
      ASSERT_EQ(repairs.size(), 1u);
      EXPECT_EQ(int(repairs[0].What), int(Done::RecordKept));
      EXPECT_EQ(repairs[0].Path, record);
      EXPECT_FALSE(repairs[0].Others.empty());
      EXPECT_EQ(treeOf(f.root), before) << "nothing changed, the record kept";
    }
    ASSERT_EQ(::rename(f.path("src.away").c_str(), f.path("src").c_str()), 0);
    ASSERT_EQ(::rename(f.path("dst.away").c_str(), f.path("dst").c_str()), 0);
    EXPECT_EQ(withoutFolders(RecoverPlacements()).size(), layout.ops.size());
    expectRecovered(f, layout);
  }
}

// A shot the repair cannot settle whole now (its destination folder moved away, its card unplugged, its old
// names in a folder that cannot be written, an old name that cannot be removed) is left as it stands and
// waits in the record, which is said at each start; nothing of any picture is lost meanwhile, and every
// file removed is named. Once the way is clear, the next start settles every shot whole and leaves no
// working file.
TEST(PlacementRecord, AShotThatCannotBeSettledWholeNowWaitsInTheRecord) {
  const Layout& layout = kLayouts[1];
  using Block = std::function<std::function<void()>(const Fixture&, std::string& why)>;
  auto moveAway = [](const char* folder) -> Block {
    return [folder](const Fixture& f, std::string&) -> std::function<void()> {
      const std::string path = f.path(folder), away = path + ".away";
      EXPECT_EQ(::rename(path.c_str(), away.c_str()), 0);
      return [path, away] { EXPECT_EQ(::rename(away.c_str(), path.c_str()), 0); };
    };
  };
  // What blocks the way, held until the call given back.
  auto hold = [](auto made) -> std::function<void()> {
    if (!made) return nullptr;
    return [held = std::shared_ptr(std::move(made))]() mutable { held.reset(); };
  };
  const struct {
    const char* name;
    int placed;  // the kill: at this Placed call
    Block block;
    bool untouched;  // the shots that wait are exactly as the kill left them (else a change failed midway)
  } kRows[] = {
      {"its destination folder moved away, the shot placed in part", 2, moveAway("dst"), true},
      {"its source folder moved away (a card unplugged), the shot placed in part", 2, moveAway("src"), true},
      {"its old names in a folder that cannot be written, every file placed", 6,
       [&](const Fixture& f, std::string& why) { return hold(vep::test::ReadOnlyFolder::make(f.path("src"), why)); },
       true},
      {"an old name that cannot be removed, every file placed", 6,
       [&](const Fixture& f, std::string& why) { return hold(vep::test::Unremovable::make(f.path("src/IMG_1.JPG"), why)); },
       ::geteuid() != 0},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    Fixture f(layout);
    ASSERT_TRUE(killedAt(row.placed, TPlacementStep::Placed, [&] { runBatch(f, layout); }));
    const std::string record = recordIn(f);
    std::string why;
    std::function<void()> unblock = row.block(f, why);
    if (!unblock) GTEST_SKIP() << why;
    auto files = [&] {
      Tree tree = treeOf(f.root);
      for (auto it = tree.begin(); it != tree.end();) it = it->first.rfind("/records/", 0) == 0 ? tree.erase(it) : std::next(it);
      return tree;
    };
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      const Tree before = files();
      const std::vector<TPlacementRepair> repairs = RecoverPlacements();
      const Tree after = files();
      expectRemovalsNamed(f, before, after, repairs);
      // Said at each start, once, and the record stays.
      ASSERT_FALSE(repairs.empty());
      const TPlacementRepair& kept = repairs.back();
      EXPECT_EQ(int(kept.What), int(Done::RecordKept));
      EXPECT_EQ(kept.Path, record);
      EXPECT_NE(kept.Error, 0);
      EXPECT_FALSE(kept.Others.empty());
      if (start > 0) {
        EXPECT_EQ(repairs.size(), 1u) << "what was settled is not settled again";
      }
      EXPECT_EQ(recordIn(f), record);
      // A shot is repaired whole or not at all, and no picture is lost: each stands whole under its old or
      // its new name.
      std::map<int, int> repairedOf, members;
      for (size_t i = 0; i < layout.ops.size(); ++i) {
        ++members[groupOf(layout, i)];
        for (const TPlacementRepair& r : repairs)
          repairedOf[groupOf(layout, i)] += r.Source == f.path(layout.ops[i].source) && r.What != Done::RecordKept;
      }
      for (const auto& [group, n] : repairedOf) EXPECT_TRUE(n == 0 || n == members[group]) << group << " repaired in part";
      // (A folder moved away holds its files under its new name.)
      auto holds = [&](const std::string& below, const std::string& bytes) {
        const std::string away = "/" + below.substr(0, below.find('/')) + ".away" + below.substr(below.find('/'));
        return (after.count("/" + below) && after.at("/" + below).second == bytes) ||
               (after.count(away) && after.at(away).second == bytes);
      };
      for (const Op& op : layout.ops)
        EXPECT_TRUE(holds(op.source, original(op)) || holds(op.dest, original(op) + op.work)) << op.source << " is lost";
      // What waits stands as it was, unless a change failed midway at the first start.
      if (row.untouched || start > 0) {
        EXPECT_EQ(after, before);
      }
    }
    unblock();
    const std::vector<TPlacementRepair> repairs = RecoverPlacements();
    for (const TPlacementRepair& r : repairs) EXPECT_NE(int(r.What), int(Done::RecordKept)) << r.Path;
    expectRecovered(f, layout);
  }
}

// The card a move takes its pictures from, unplugged after a kill that placed every file, its mount point
// left there empty: the old names cannot be told gone, and the repair waits for the card (a file system
// other than the one the pictures were on holds none of them). Plugged back, the move is finished: every
// picture once, under its new name.
TEST(PlacementRecord, AMoveFromACardUnpluggedWaitsForTheCard) {
  const Layout& layout = kLayouts[1];
  std::string why;
  if (!vep::test::ownMountNamespace(why)) GTEST_SKIP() << why;
  Fixture f(layout);
  const std::string card = f.path("card"), src = f.path("src");
  ASSERT_TRUE(ForceDirectories(card));
  ASSERT_EQ(::mount("tmpfs", card.c_str(), "tmpfs", 0, "size=1m"), 0) << SysErrorMessage(errno);
  struct Unmount {
    std::vector<std::string> points;
    ~Unmount() {
      for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }
  } unmount{{card}};
  for (const Op& op : layout.ops) {
    writeAll(card + "/" + ExtractFileName(op.source), original(op));
    ASSERT_EQ(::unlink(f.path(op.source).c_str()), 0);
  }
  auto plugIn = [&] {
    ASSERT_EQ(::mount(card.c_str(), src.c_str(), "none", MS_BIND, nullptr), 0) << SysErrorMessage(errno);
    unmount.points.push_back(src);
  };
  plugIn();
  ASSERT_TRUE(killedAt(6, TPlacementStep::Placed, [&] { runBatch(f, layout); }));
  const std::string record = recordIn(f);
  ASSERT_EQ(::umount2(src.c_str(), MNT_DETACH), 0);
  unmount.points.pop_back();
  const Tree unplugged = treeOf(f.root);
  for (int start = 0; start < 2; ++start) {
    const std::vector<TPlacementRepair> repairs = RecoverPlacements();
    ASSERT_FALSE(repairs.empty());
    EXPECT_EQ(int(repairs.back().What), int(Done::RecordKept));
    EXPECT_EQ(repairs.back().Error, ENOENT);
    EXPECT_EQ(recordIn(f), record);
  }
  Tree now = treeOf(f.root), before = unplugged;
  for (Tree* t : {&now, &before})
    for (auto it = t->begin(); it != t->end();) it = it->first.rfind("/records/", 0) == 0 ? t->erase(it) : std::next(it);
  EXPECT_EQ(now, before) << "nothing changed while the card is out";
  plugIn();
  RecoverPlacements();
  expectRecovered(f, layout);
}

// A record whose repair is done but that cannot be removed (its folder read-only) says so with the
// reason, and is marked done: no later start acts on the files it names, whatever became of them.
TEST(PlacementRecord, ARecordThatCannotBeRemovedSaysSoAndActsNoMore) {
  const Layout& layout = kLayouts[1];
  Fixture f(layout);
  ASSERT_TRUE(killedAt(2, TPlacementStep::Placed, [&] { runBatch(f, layout); }));
  const std::string record = recordIn(f);
  {
    std::string why;
    const std::unique_ptr<vep::test::Unremovable> pinned = vep::test::Unremovable::make(record, why);
    if (!pinned) GTEST_SKIP() << why;
    std::vector<TPlacementRepair> repairs = withoutFolders(RecoverPlacements());
    ASSERT_EQ(repairs.size(), layout.ops.size() + 1);
    EXPECT_EQ(int(repairs.back().What), int(Done::RecordNotRemoved));
    EXPECT_EQ(repairs.back().Path, record);
    EXPECT_NE(repairs.back().Reason.find(SysErrorMessage(repairs.back().Error)), std::string::npos);
    EXPECT_NE(repairs.back().Reason.find("acts on no file any more"), std::string::npos) << repairs.back().Reason;
    repairs.pop_back();
    expectOneStatePerGroup(f, layout);
    // The files move on: the shots taken back are placed by another run.
    EXPECT_FALSE(anotherRunPlaces(f, layout).empty());
    const Tree moved = treeOf(f.root);
    repairs = RecoverPlacements();
    ASSERT_EQ(repairs.size(), 1u) << "said once, nothing else";
    EXPECT_EQ(int(repairs[0].What), int(Done::RecordNotRemoved));
    EXPECT_EQ(treeOf(f.root), moved);
  }
  EXPECT_TRUE(RecoverPlacements().empty());
  EXPECT_EQ(recordIn(f), "");
}

// Two starts at once: the one that finds another repairing waits until that one is done before it goes
// on (to list the files that the repair is still moving), without a busy loop.
TEST(PlacementRecord, OneStartRepairsAtATime) {
  const Layout& layout = kLayouts[1];
  Fixture f(layout);
  ASSERT_TRUE(killedAt(3, TPlacementStep::Placed, [&] { runBatch(f, layout); }));
  // 0: waited, and found the other done; 1: did not wait; 2: waited, and went on before it was done.
  const int second = vep::test::twoStartsAtOnce([] { RecoverPlacements(); }, [&](const std::function<void()>& letGo) {
    bool waited = false;
    RecoverPlacements([&](const std::function<void()>& wait) {
      waited = true;
      letGo();
      wait();
    });
    const bool done = tempsIn(treeOf(f.root)) == 0 && recordIn(f).empty();
    return !waited ? 1 : done ? 0 : 2;
  });
  EXPECT_NE(second, 1) << "the second start did not wait for the first";
  EXPECT_NE(second, 2) << "the second start went on before the first was done";
  EXPECT_EQ(second, 0);
  expectRecovered(f, layout);
}
