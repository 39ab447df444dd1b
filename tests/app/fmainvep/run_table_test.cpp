// Renaming runs on copies of real camera files, in every mode and name format and in the situations where a
// photographer could lose a file: after each run the whole tree is compared, every file with its bytes,
// modification time (a copy's is when it was made, a moved or renamed file keeps its own) and permission
// bits, and so is the log with its colours and what the steps were given.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/sysutils.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;
using Lines = std::vector<std::string>;

namespace {

// --- The pictures: two with a shooting date (checked after the scan), one without; all three are checked
// before each run so that every mode also shows a name that does not change.
const std::string A0 = "Canon_40D.jpg", A1 = "DSC20080530-155601_40D.jpg", A2 = "2008/" + A1;
const std::string B0 = "Nikon_D70.jpg", B1 = "DSC20080315-095201_D70.jpg", B2 = "2008/" + B1;
const std::string C0 = "PaintTool_sample.jpg";
const struct {
  const std::string& name;
  mode_t mode;
  int year;
} kPhotos[] = {{A0, 0600, 2010}, {B0, 0664, 2011}, {C0, 0640, 2012}};

struct FileState {
  std::string bytes;
  int64_t mtimeSec = 0, mtimeNsec = 0;
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};
void PrintTo(const FileState& f, std::ostream* os) {
  *os << "{" << f.bytes.size() << " bytes, hash " << std::hash<std::string>{}(f.bytes) << ", mtime " << f.mtimeSec
      << "." << f.mtimeNsec << ", mode " << std::oct << f.mode << std::dec << "}";
}
using Tree = std::map<std::string, FileState>;

// Every regular file below root (links are not followed), by path relative to root.
Tree snapshot(const std::string& root) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    tree[fs::relative(e.path(), root).string()] =
        FileState{readFile(e.path()), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_mode & 07777};
  }
  return tree;
}

struct Env {
  ScratchDir dir{"runtable"};
  std::vector<std::unique_ptr<apptest::Mount>> mounts;
  apptest::LoggedModel t;
  std::string skip;        // set by a setup that cannot build its situation here
  std::vector<std::string> rowBytes;  // each row's file as scanned
  Lines steps;             // "rotate <path>" / "date <path>", paths below the root as "~/…"
  const std::string& root() const { return dir.path(); }
  std::string at(const std::string& rel) const { return dir / rel; }
  bool mount(const std::string& rel, const std::string& size) {
    auto m = apptest::Mount::make(at(rel), size, skip);
    if (m) mounts.push_back(std::move(m));
    return skip.empty();
  }
  std::string tilde(const std::string& path) const {
    return path.compare(0, root().size(), root()) == 0 ? "~/" + path.substr(root().size()) : path;
  }
};

std::string untilde(const std::string& text, const std::string& root) {
  return StringReplaceAll(text, "~/", root);
}

struct Round {
  std::map<std::string, std::string> tree;  // file → the file it must equal in the tree before the first run
  Lines log;                                // "[red] " / "[green] " before coloured lines, "~/" for the root
  Lines steps;
};

struct Case {
  const char* name;
  int mode, format;
  std::string destination;  // "~/" is the scratch root
  std::string header = "DSC";
  std::function<void(Env&)> setup;      // extra files, links and mounts
  std::function<void(Env&)> beforeRun;  // after each scan
  std::vector<Round> rounds;
};

Lines runLog(const Lines& rows, bool nothingToDo = false) {
  Lines out{"", "[green] -- Start of renaming"};
  out.insert(out.end(), rows.begin(), rows.end());
  if (nothingToDo) out.push_back("Nothing to do !!!");
  out.push_back("[green] -- End of renaming");
  return out;
}
Lines refused(const std::string& line) { return runLog({"[red]  --> " + line}); }
Lines stepsOn(const Lines& paths) {
  Lines out;
  for (const auto& p : paths) {
    out.push_back("rotate " + p);
    out.push_back("date " + p);
  }
  return out;
}
// The tree as the fixture made it.
std::map<std::string, std::string> sources() {
  return {{"src/" + A0, "src/" + A0}, {"src/" + B0, "src/" + B0}, {"src/" + C0, "src/" + C0}};
}
std::map<std::string, std::string> with(std::map<std::string, std::string> tree,
                                        const std::map<std::string, std::string>& more) {
  for (const auto& [file, from] : more) tree[file] = from;
  return tree;
}

void rescanAndCheckAll(Env& env) {
  env.t.model.ScanWithConfig();
  env.rowBytes.clear();
  for (int i = 0; i < int(env.t.model.Rows().size()); ++i) {
    env.t.model.SetRowChecked(i, true);
    env.rowBytes.push_back(readFile(env.t.model.ItemFilePath(i)));
  }
  env.t.log.clear();
  env.steps.clear();
}

void runCase(const Case& c) {
  SCOPED_TRACE(c.name);
  Env env;
  for (const auto& p : kPhotos) {
    const std::string path = env.at("src/" + p.name);
    writeFile(path, readFile(vep::test::photosDir() + "/jpg/" + p.name));
    ASSERT_EQ(::chmod(path.c_str(), p.mode), 0);
    ASSERT_TRUE(FileSetDate(path, EncodeDateTimeParts(p.year, 1, 2, 3, 4, 5, 0)));
  }
  if (c.setup) c.setup(env);
  if (!env.skip.empty()) {
    ADD_FAILURE() << "cannot build the situation: " << env.skip;
    return;
  }
  renamer::Model& m = env.t.model;
  m.Config.Source = env.at("src/");
  m.Config.Destination = untilde(c.destination, env.root());
  m.Config.Header = c.header;
  m.Config.Mode = c.mode;
  m.Config.NameFormat = c.format;
  m.Config.AutoRotate = m.Config.CorrectDateTime = true;
  auto step = [&env, &m](const char* what, int row, const std::string& destination) {
    // A copy is worked on under its temporary name until it is put in place with its batch.
    env.steps.push_back(std::string(what) + " " + env.tilde(m.PlacedAs(destination)));
    // The step sees the complete placed file.
    EXPECT_EQ(readFile(destination), env.rowBytes.at(size_t(row))) << destination;
  };
  m.AutoRotateRow = [step](int row, const std::string& destination) {
    step("rotate", row, destination);
    return false;
  };
  m.CorrectRowDate = [step](int row, const std::string& destination) {
    step("date", row, destination);
    return false;
  };

  const Tree before = snapshot(env.root());
  const int64_t started = int64_t(std::time(nullptr));
  for (size_t r = 0; r < c.rounds.size(); ++r) {
    SCOPED_TRACE("run " + std::to_string(r + 1));
    const Round& round = c.rounds[r];
    rescanAndCheckAll(env);
    if (c.beforeRun) c.beforeRun(env);
    m.RenameCheckedFiles();

    // A copy does not keep its source's date: it is dated when it was made, by one of these runs (the
    // sources are dated years ago).
    const Tree after = snapshot(env.root());
    Tree expected;
    for (const auto& [file, from] : round.tree) {
      ASSERT_TRUE(before.count(from)) << from;
      expected[file] = before.at(from);
      const bool copied = c.mode == 2 && from.rfind("src/", 0) == 0 && file.rfind("src/", 0) != 0 && after.count(file);
      if (copied) {
        EXPECT_GE(after.at(file).mtimeSec, started) << file << " keeps the date of " << from;
        expected[file].mtimeSec = after.at(file).mtimeSec;
        expected[file].mtimeNsec = after.at(file).mtimeNsec;
      }
    }
    EXPECT_EQ(after, expected);
    Lines log;
    for (const auto& rec : env.t.log) {
      EXPECT_EQ(rec.Text.find('\n'), std::string::npos);
      log.push_back(rec.Blank ? "" : (rec.Colour == renamer::kLogError  ? "[red] "
                                      : rec.Colour == renamer::kLogStep ? "[green] "
                                                                        : "") + rec.Text);
    }
    Lines expectedLog;
    for (const auto& line : round.log) expectedLog.push_back(untilde(line, env.root()));
    EXPECT_EQ(log, expectedLog);
    EXPECT_EQ(env.steps, round.steps);
  }
}

}  // namespace

TEST(RenamerRunTable, EveryModeAndNameFormat) {
  const Case kCases[] = {
      {"rename, source names", 1, 0, "", "DSC", {}, {},
       {{sources(),
         runLog({"!! Renaming picture ~/src/" + A0 + " to ~/src/" + A0, " --> Picture name already OK !",
                 "!! Renaming picture ~/src/" + B0 + " to ~/src/" + B0, " --> Picture name already OK !",
                 "!! Renaming picture ~/src/" + C0 + " to ~/src/" + C0, " --> Picture name already OK !"},
                true),
         stepsOn({"~/src/" + A0, "~/src/" + B0, "~/src/" + C0})}}},
      {"rename, dated names", 1, 1, "", "DSC", {}, {},
       {{{{"src/" + A1, "src/" + A0}, {"src/" + B1, "src/" + B0}, {"src/" + C0, "src/" + C0}},
         runLog({"!! Renaming picture ~/src/" + A0 + " to ~/src/" + A1, " --> OK !",
                 "!! Renaming picture ~/src/" + B0 + " to ~/src/" + B1, " --> OK !",
                 "!! Renaming picture ~/src/" + C0 + " to ~/src/" + C0, " --> Picture name already OK !"}),
         stepsOn({"~/src/" + A1, "~/src/" + B1, "~/src/" + C0})}}},
      {"rename, year folders", 1, 2, "", "DSC", {}, {},
       {{{{"src/" + A2, "src/" + A0}, {"src/" + B2, "src/" + B0}, {"src/" + C0, "src/" + C0}},
         runLog({"!! Renaming picture ~/src/" + A0 + " to ~/src/" + A2, "Creating destination directory ~/src/2008/",
                 " --> OK !", "!! Renaming picture ~/src/" + B0 + " to ~/src/" + B2, " --> OK !",
                 "!! Renaming picture ~/src/" + C0 + " to ~/src/" + C0, " --> Picture name already OK !"}),
         stepsOn({"~/src/" + A2, "~/src/" + B2, "~/src/" + C0})}}},
      {"copy, source names", 2, 0, "~/dst", "DSC", {}, {},
       {{with(sources(), {{"dst/" + A0, "src/" + A0}, {"dst/" + B0, "src/" + B0}, {"dst/" + C0, "src/" + C0}}),
         runLog({"!! Copying then renaming picture ~/src/" + A0 + " to ~/dst/" + A0,
                 "Creating destination directory ~/dst/", " --> OK !",
                 "!! Copying then renaming picture ~/src/" + B0 + " to ~/dst/" + B0, " --> OK !",
                 "!! Copying then renaming picture ~/src/" + C0 + " to ~/dst/" + C0, " --> OK !"}),
         stepsOn({"~/dst/" + A0, "~/dst/" + B0, "~/dst/" + C0})}}},
      {"copy, dated names", 2, 1, "~/dst", "DSC", {}, {},
       {{with(sources(), {{"dst/" + A1, "src/" + A0}, {"dst/" + B1, "src/" + B0}, {"dst/" + C0, "src/" + C0}}),
         runLog({"!! Copying then renaming picture ~/src/" + A0 + " to ~/dst/" + A1,
                 "Creating destination directory ~/dst/", " --> OK !",
                 "!! Copying then renaming picture ~/src/" + B0 + " to ~/dst/" + B1, " --> OK !",
                 "!! Copying then renaming picture ~/src/" + C0 + " to ~/dst/" + C0, " --> OK !"}),
         stepsOn({"~/dst/" + A1, "~/dst/" + B1, "~/dst/" + C0})}}},
      {"copy, year folders", 2, 2, "~/dst", "DSC", {}, {},
       {{with(sources(), {{"dst/" + A2, "src/" + A0}, {"dst/" + B2, "src/" + B0}, {"dst/" + C0, "src/" + C0}}),
         runLog({"!! Copying then renaming picture ~/src/" + A0 + " to ~/dst/" + A2,
                 "Creating destination directory ~/dst/2008/", " --> OK !",
                 "!! Copying then renaming picture ~/src/" + B0 + " to ~/dst/" + B2, " --> OK !",
                 "!! Copying then renaming picture ~/src/" + C0 + " to ~/dst/" + C0, " --> OK !"}),
         stepsOn({"~/dst/" + A2, "~/dst/" + B2, "~/dst/" + C0})}}},
      {"move, source names", 3, 0, "~/dst", "DSC", {}, {},
       {{{{"dst/" + A0, "src/" + A0}, {"dst/" + B0, "src/" + B0}, {"dst/" + C0, "src/" + C0}},
         runLog({"!! Moving then renaming picture ~/src/" + A0 + " to ~/dst/" + A0,
                 "Creating destination directory ~/dst/", " --> OK !",
                 "!! Moving then renaming picture ~/src/" + B0 + " to ~/dst/" + B0, " --> OK !",
                 "!! Moving then renaming picture ~/src/" + C0 + " to ~/dst/" + C0, " --> OK !"}),
         stepsOn({"~/dst/" + A0, "~/dst/" + B0, "~/dst/" + C0})}}},
      {"move, dated names", 3, 1, "~/dst", "DSC", {}, {},
       {{{{"dst/" + A1, "src/" + A0}, {"dst/" + B1, "src/" + B0}, {"dst/" + C0, "src/" + C0}},
         runLog({"!! Moving then renaming picture ~/src/" + A0 + " to ~/dst/" + A1,
                 "Creating destination directory ~/dst/", " --> OK !",
                 "!! Moving then renaming picture ~/src/" + B0 + " to ~/dst/" + B1, " --> OK !",
                 "!! Moving then renaming picture ~/src/" + C0 + " to ~/dst/" + C0, " --> OK !"}),
         stepsOn({"~/dst/" + A1, "~/dst/" + B1, "~/dst/" + C0})}}},
      {"move, year folders", 3, 2, "~/dst", "DSC", {}, {},
       {{{{"dst/" + A2, "src/" + A0}, {"dst/" + B2, "src/" + B0}, {"dst/" + C0, "src/" + C0}},
         runLog({"!! Moving then renaming picture ~/src/" + A0 + " to ~/dst/" + A2,
                 "Creating destination directory ~/dst/2008/", " --> OK !",
                 "!! Moving then renaming picture ~/src/" + B0 + " to ~/dst/" + B2, " --> OK !",
                 "!! Moving then renaming picture ~/src/" + C0 + " to ~/dst/" + C0, " --> OK !"}),
         stepsOn({"~/dst/" + A2, "~/dst/" + B2, "~/dst/" + C0})}}},
  };
  for (const Case& c : kCases) runCase(c);
}

TEST(RenamerRunTable, YearFoldersDoNotNestOnLaterRuns) {
  const Round later{{{"src/" + A2, "src/" + A0}, {"src/" + B2, "src/" + B0}, {"src/" + C0, "src/" + C0}},
                    runLog({"!! Renaming picture ~/src/" + C0 + " to ~/src/" + C0, " --> Picture name already OK !",
                            "!! Renaming picture ~/src/" + B2 + " to ~/src/" + B2, " --> Picture name already OK !",
                            "!! Renaming picture ~/src/" + A2 + " to ~/src/" + A2, " --> Picture name already OK !"},
                           true),
                    stepsOn({"~/src/" + C0, "~/src/" + B2, "~/src/" + A2})};
  runCase({"rename, year folders, three runs", 1, 2, "", "DSC", {}, {},
           {{later.tree,
             runLog({"!! Renaming picture ~/src/" + A0 + " to ~/src/" + A2,
                     "Creating destination directory ~/src/2008/", " --> OK !",
                     "!! Renaming picture ~/src/" + B0 + " to ~/src/" + B2, " --> OK !",
                     "!! Renaming picture ~/src/" + C0 + " to ~/src/" + C0, " --> Picture name already OK !"}),
             stepsOn({"~/src/" + A2, "~/src/" + B2, "~/src/" + C0})},
            later, later}});
}

TEST(RenamerRunTable, DestinationsAndNames) {
  const std::string kLooksLeft = " looks like a leftover of another start, but no record names it: it is left as it is";
  // Temporary files of a copy whose process is gone, and of one whose process runs (the test's parent).
  const pid_t gone = ::fork();
  if (gone == 0) std::_Exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string abandoned = ".vep-unfinished-" + std::to_string(gone) + "-1-mine.JPG";
  const std::string running = ".vep-move-" + std::to_string(::getppid()) + "-1.tmp";
  const Case kCases[] = {
      // dst/link/.. is far/ for the kernel. A file of the new name in dst/ (where the text points) is
      // someone else's and stays; a file of the new name in far/ is in the way.
      {"link/.. in the destination", 2, 1, "~/dst/link/..", "DSC",
       [](Env& env) {
         writeFile(env.at("dst/" + A1), "unrelated");
         writeFile(env.at("far/" + B1), "in the way");
         ASSERT_TRUE(ForceDirectories(env.at("far/deep")));
         ASSERT_EQ(::symlink(env.at("far/deep").c_str(), env.at("dst/link").c_str()), 0);
       },
       {},
       {{with(sources(), {{"dst/" + A1, "dst/" + A1}, {"far/" + B1, "far/" + B1}, {"far/" + A1, "src/" + A0},
                          {"far/" + C0, "src/" + C0}}),
         runLog({"!! Copying then renaming picture ~/src/" + A0 + " to ~/dst/link/../" + A1, " --> OK !",
                 "!! Copying then renaming picture ~/src/" + B0 + " to ~/dst/link/../" + B1,
                 "[red]  --> the destination file already exists !",
                 "!! Copying then renaming picture ~/src/" + C0 + " to ~/dst/link/../" + C0, " --> OK !"}),
         stepsOn({"~/dst/link/../" + A1, "~/dst/link/../" + C0})}}},
      // The source folder under other spellings: every file is already where it should be.
      {"source folder spelled dst//", 2, 0, "~/src//", "DSC", {}, {},
       {{sources(),
         runLog({"!! Copying then renaming picture ~/src/" + A0 + " to ~/src//" + A0, " --> Picture name already OK !",
                 "!! Copying then renaming picture ~/src/" + B0 + " to ~/src//" + B0, " --> Picture name already OK !",
                 "!! Copying then renaming picture ~/src/" + C0 + " to ~/src//" + C0, " --> Picture name already OK !"},
                true),
         {}}}},
      {"source folder spelled dst/./", 3, 0, "~/src/./", "DSC", {}, {},
       {{sources(),
         runLog({"!! Moving then renaming picture ~/src/" + A0 + " to ~/src/./" + A0, " --> Picture name already OK !",
                 "!! Moving then renaming picture ~/src/" + B0 + " to ~/src/./" + B0, " --> Picture name already OK !",
                 "!! Moving then renaming picture ~/src/" + C0 + " to ~/src/./" + C0, " --> Picture name already OK !"},
                true),
         stepsOn({"~/src/./" + A0, "~/src/./" + B0, "~/src/./" + C0})}}},
      {"blanks around the destination", 3, 1, "  ~/dst \t", "DSC", {}, {},
       {{{{"dst/" + A1, "src/" + A0}, {"dst/" + B1, "src/" + B0}, {"dst/" + C0, "src/" + C0}},
         runLog({"!! Moving then renaming picture ~/src/" + A0 + " to ~/dst/" + A1,
                 "Creating destination directory ~/dst/", " --> OK !",
                 "!! Moving then renaming picture ~/src/" + B0 + " to ~/dst/" + B1, " --> OK !",
                 "!! Moving then renaming picture ~/src/" + C0 + " to ~/dst/" + C0, " --> OK !"}),
         stepsOn({"~/dst/" + A1, "~/dst/" + B1, "~/dst/" + C0})}}},
      {"relative destination", 2, 1, " dst ", "DSC", {}, {},
       {{sources(), refused("the destination directory dst is not an absolute path !"), {}}}},
      {"destination that climbs out", 3, 1, "../dst", "DSC", {}, {},
       {{sources(), refused("the destination directory ../dst is not an absolute path !"), {}}}},
      {"blank destination", 3, 1, "  ", "DSC", {}, {}, {{sources(), refused("no destination directory is set !"), {}}}},
      {"header with a folder", 1, 1, "", "../up", {}, {},
       {{sources(), refused("the header ../up cannot be part of a file name !"), {}}}},
      {"header ..", 2, 2, "~/dst", "..", {}, {},
       {{sources(), refused("the header .. cannot be part of a file name !"), {}}}},
      {"header .", 1, 2, "", ".", {}, {}, {{sources(), refused("the header . cannot be part of a file name !"), {}}}},
      // Names built with another header than the one in place when the run starts.
      {"names from an earlier header", 1, 1, "", "x/", {},
       [](Env& env) { env.t.model.Config.Header = "DSC"; },
       {{sources(), refused("the new name x/20080530-155601_40D.jpg of ~/src/" + A0 + " is not a file name !"), {}}}},
      // Files named like a killed copy's, which no record names, may be the user's own pictures: they stay,
      // and the run says before the first row that they look like leftovers, once their writer is gone or,
      // when that cannot be told, once they are old (here in the folder of a row whose name is right; the
      // others go into year folders, where no such file lies). A line break in a name cannot split a log
      // line.
      {"leftovers and odd names", 1, 2, "", "DSC",
       [&](Env& env) {
         const TDateTime now = env.t.model.Clock();
         writeFile(env.at("src/.vep-copy-holiday.jpg"), readFile(env.at("src/" + A0)));
         ASSERT_TRUE(FileSetDate(env.at("src/.vep-copy-holiday.jpg"), now - 3));
         writeFile(env.at("src/" + abandoned), readFile(env.at("src/" + B0)));
         writeFile(env.at("src/" + running), "still being written");
         ASSERT_TRUE(FileSetDate(env.at("src/" + running), now - 1.0 / 24));
         writeFile(env.at("src/new\nline.jpg"), readFile(vep::test::photosDir() + "/jpg/Sony_HDR-HC3.jpg"));
       },
       {},
       {{{{"src/" + A2, "src/" + A0}, {"src/" + B2, "src/" + B0}, {"src/" + C0, "src/" + C0},
          {"src/" + running, "src/" + running}, {"src/.vep-copy-holiday.jpg", "src/.vep-copy-holiday.jpg"},
          {"src/" + abandoned, "src/" + abandoned},
          {"src/2007/DSC20070615-044232_new\nline.jpg", "src/new\nline.jpg"}},
         runLog({"~/src/.vep-copy-holiday.jpg" + kLooksLeft, "~/src/" + abandoned + kLooksLeft,
                 "!! Renaming picture ~/src/" + A0 + " to ~/src/" + A2, "Creating destination directory ~/src/2008/",
                 " --> OK !", "!! Renaming picture ~/src/" + B0 + " to ~/src/" + B2, " --> OK !",
                 "!! Renaming picture ~/src/" + C0 + " to ~/src/" + C0, " --> Picture name already OK !",
                 "!! Renaming picture ~/src/new\\nline.jpg to ~/src/2007/DSC20070615-044232_new\\nline.jpg",
                 "Creating destination directory ~/src/2007/", " --> OK !"}),
         stepsOn({"~/src/" + A2, "~/src/" + B2, "~/src/" + C0, "~/src/2007/DSC20070615-044232_new\nline.jpg"})}}},
  };
  for (const Case& c : kCases) runCase(c);
}

// A picture already under its right name, replaced by another program after the scan, gets the same red
// line in every mode and nothing done to it; the others are handled as usual.
TEST(RenamerRunTable, APictureChangedUnderItsRightName) {
  const auto spare = [](Env& env) { writeFile(env.at("spare.jpg"), readFile(vep::test::photosDir() + "/jpg/Sony_HDR-HC3.jpg")); };
  const auto replace = [](Env& env) {
    ASSERT_EQ(::link(env.at("spare.jpg").c_str(), env.at("src/new.jpg").c_str()), 0);
    ASSERT_EQ(::rename(env.at("src/new.jpg").c_str(), env.at("src/" + C0).c_str()), 0);
  };
  const auto tree = with(sources(), {{"src/" + C0, "spare.jpg"}, {"spare.jpg", "spare.jpg"}});
  const char* const kVerbs[] = {"", "!! Renaming picture ", "!! Copying then renaming picture ",
                                "!! Moving then renaming picture "};
  for (int mode : {1, 2, 3}) {
    Lines log;
    for (const std::string& name : {A0, B0, C0}) {
      log.push_back(kVerbs[mode] + ("~/src/" + name) + " to ~/src/" + name);
      log.push_back(" --> Picture name already OK !");
    }
    log.push_back("[red]  --> the source file changed since the scan, scan again !");
    // Renamed or moved onto themselves the others get their steps; a copy onto itself places nothing.
    runCase({kVerbs[mode], mode, 0, mode == 1 ? "" : "~/src", "DSC", spare, replace,
             {{tree, runLog(log, true), mode != 2 ? stepsOn({"~/src/" + A0, "~/src/" + B0}) : Lines{}}}});
  }
}

TEST(RenamerRunTable, FullAndReadOnlyFileSystems) {
  {
    ScratchDir probe("mountprobe");
    std::string why;
    if (!apptest::Mount::make(probe / "m", "4k", why)) GTEST_SKIP() << why;
  }
  const Case kCases[] = {
      // 16 KiB hold the first picture (8 KiB) and the last (6 KiB), not the second (14 KiB): its copy fails
      // halfway and leaves nothing, and the space comes back for the next one.
      {"full file system, copy", 2, 1, "~/dst", "DSC", [](Env& env) { env.mount("dst", "16k"); }, {},
       {{with(sources(), {{"dst/" + A1, "src/" + A0}, {"dst/" + C0, "src/" + C0}}),
         runLog({"!! Copying then renaming picture ~/src/" + A0 + " to ~/dst/" + A1, " --> OK !",
                 "!! Copying then renaming picture ~/src/" + B0 + " to ~/dst/" + B1,
                 "[red]  --> Error while renaming (copy mode) ! No space left on device",
                 "!! Copying then renaming picture ~/src/" + C0 + " to ~/dst/" + C0, " --> OK !"}),
         stepsOn({"~/dst/" + A1, "~/dst/" + C0})}}},
      {"full file system, move across file systems", 3, 1, "~/dst", "DSC",
       [](Env& env) { env.mount("dst", "16k"); },
       {},
       {{{{"src/" + B0, "src/" + B0}, {"dst/" + A1, "src/" + A0}, {"dst/" + C0, "src/" + C0}},
         runLog({"!! Moving then renaming picture ~/src/" + A0 + " to ~/dst/" + A1, " --> OK !",
                 "!! Moving then renaming picture ~/src/" + B0 + " to ~/dst/" + B1,
                 "[red]  --> Error while renaming ! No space left on device",
                 "!! Moving then renaming picture ~/src/" + C0 + " to ~/dst/" + C0, " --> OK !"}),
         stepsOn({"~/dst/" + A1, "~/dst/" + C0})}}},
      // The copies are complete but the sources cannot be removed: both stay, the log says so, and a
      // second run replaces nothing.
      {"source folder that cannot be written, move across file systems", 3, 1, "~/dst", "DSC",
       [](Env& env) { env.mount("dst", "1m") && env.mount("src", ""); },
       {},
       {{with(sources(), {{"dst/" + A1, "src/" + A0}, {"dst/" + B1, "src/" + B0}, {"dst/" + C0, "src/" + C0}}),
         runLog({"!! Moving then renaming picture ~/src/" + A0 + " to ~/dst/" + A1,
                 "[red]  --> Error while renaming ! The copy is in place, but the source could not be removed: "
                 "Read-only file system",
                 "!! Moving then renaming picture ~/src/" + B0 + " to ~/dst/" + B1,
                 "[red]  --> Error while renaming ! The copy is in place, but the source could not be removed: "
                 "Read-only file system",
                 "!! Moving then renaming picture ~/src/" + C0 + " to ~/dst/" + C0,
                 "[red]  --> Error while renaming ! The copy is in place, but the source could not be removed: "
                 "Read-only file system"}),
         stepsOn({"~/dst/" + A1, "~/dst/" + B1, "~/dst/" + C0})},
        {with(sources(), {{"dst/" + A1, "src/" + A0}, {"dst/" + B1, "src/" + B0}, {"dst/" + C0, "src/" + C0}}),
         runLog({"!! Moving then renaming picture ~/src/" + A0 + " to ~/dst/" + A1,
                 "[red]  --> the destination file already exists !",
                 "!! Moving then renaming picture ~/src/" + B0 + " to ~/dst/" + B1,
                 "[red]  --> the destination file already exists !",
                 "!! Moving then renaming picture ~/src/" + C0 + " to ~/dst/" + C0,
                 "[red]  --> the destination file already exists !"}),
         {}}}},
  };
  for (const Case& c : kCases) runCase(c);
}

// The steps change the file they are given. Whatever the mode, that is the placed file, and a copied
// original stays byte for byte, date and permissions as it was.
TEST(RenamerRunTable, StepsChangeOnlyThePlacedFile) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    Env env;
    const std::string source = env.at("src/" + A0);
    writeFile(source, readFile(vep::test::photosDir() + "/jpg/" + A0));
    ASSERT_EQ(::chmod(source.c_str(), 0600), 0);
    renamer::Model& m = env.t.model;
    m.Config.Source = env.at("src/");
    m.Config.Destination = env.at("dst");
    m.Config.Mode = mode;
    m.Config.NameFormat = 1;
    m.Config.AutoRotate = m.Config.CorrectDateTime = true;
    m.AutoRotateRow = [](int, const std::string& destination) {
      writeFile(destination, readFile(destination) + "+rotated");
      return true;
    };
    m.CorrectRowDate = [](int, const std::string& destination) {
      writeFile(destination, readFile(destination) + "+dated");
      return true;
    };
    const Tree before = snapshot(env.root());
    m.ScanWithConfig();
    m.RenameCheckedFiles();
    const Tree after = snapshot(env.root());
    const std::string placed = (mode == 1 ? "src/" : "dst/") + A1;
    ASSERT_TRUE(after.count(placed));
    EXPECT_EQ(after.at(placed).bytes, before.at("src/" + A0).bytes + "+rotated+dated");
    EXPECT_EQ(after.count("src/" + A0), mode == 2 ? 1u : 0u);
    if (mode == 2) {
      EXPECT_EQ(after.at("src/" + A0), before.at("src/" + A0));
    }
  }
}
