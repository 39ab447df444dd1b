/*
 * Runs the copy and file-information functions of X95.h on real files and compares what is on disk
 * afterwards. Each test works in its own ScratchDir, fills it with writeFile, calls the function
 * and reads the result back with readFile, listTree or stat. The copy tests look at the whole
 * folder as well as the target, so that a stray temporary counts as a failure. One test lowers a
 * limit of the whole process and another forks a child, so both have to clean up before later
 * tests run.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <string>
#include <vector>

#include "app/X95.h"
#include "tests/app/apptest.h"

using apptest::listTree;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;

namespace {
// More than two copy blocks, with an uneven tail.
std::string payload() {
  // The values repeat every 251 bytes, because 7 and 251 share no factor. A chunk that is lost,
  // doubled or misplaced therefore shifts the pattern and shows up in a plain comparison, unless
  // the shift is a multiple of 251.
  std::string s;
  for (int i = 0; i < 50000; ++i) s.push_back(char(i * 7 % 251));
  return s;
}
}  // namespace

// The dst folder does not exist yet: with the first flag true the copy creates it. The failure
// test below passes false and gets an error for a missing folder.
TEST(X95Copy, CopiesWholeFileAndLeavesNoTemporary) {
  ScratchDir dir("copy");
  writeFile(dir / "src/a.jpg", payload());
  CopyOneFile(dir / "src/a.jpg", dir / "dst/b.jpg", true, false, true);
  EXPECT_EQ(readFile(dir / "dst/b.jpg"), payload());
  // The complete listing is compared, so a temporary left in either folder fails the test even
  // when the copy itself is right.
  EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"dst/b.jpg", "src/a.jpg"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dst/b.jpg").c_str(), &st), 0);
  // A copy left at mode 0600 has no group-read bit and would fail here.
  EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "a copy gets ordinary permissions, not a temporary file's";

  // A destination naming a folder receives the file under its own name.
  CopyOneFile(dir / "src/a.jpg", dir / "dst", false, false, true);
  // The folder is there by now because the first copy made it, which is why this call works with
  // the first flag false.
  EXPECT_EQ(readFile(dir / "dst/a.jpg"), payload());
}

TEST(X95Copy, KeepsDateOnlyWhenAsked) {
  ScratchDir dir("copydate");
  writeFile(dir / "a.jpg", "x");
  // A moment far in the past, so that the copy which does not keep the date cannot show the same
  // text by chance.
  const TDateTime old = EncodeDateTimeParts(2005, 5, 5, 5, 5, 5, 0);
  ASSERT_TRUE(FileSetDate(dir / "a.jpg", old));
  CopyOneFile(dir / "a.jpg", dir / "kept.jpg", false, true, true);
  CopyOneFile(dir / "a.jpg", dir / "fresh.jpg", false, false, true);
  TDateTime kept = 0, fresh = 0;
  ASSERT_TRUE(FileAgeOf(dir / "kept.jpg", kept));
  ASSERT_TRUE(FileAgeOf(dir / "fresh.jpg", fresh));
  EXPECT_EQ(DateTimeToDisplay(kept), "05/05/2005 05:05:05");
  EXPECT_NE(DateTimeToDisplay(fresh), "05/05/2005 05:05:05");
}

// Mode 0444 stops an ordinary user from opening b.jpg for writing, so the copy has to get past the
// old file rather than write straight into it.
TEST(X95Copy, ReplacesReadOnlyDestination) {
  ScratchDir dir("copyro");
  writeFile(dir / "a.jpg", "new bytes");
  writeFile(dir / "b.jpg", "old");
  ::chmod((dir / "b.jpg").c_str(), 0444);
  CopyOneFile(dir / "a.jpg", dir / "b.jpg", false, false, true);
  EXPECT_EQ(readFile(dir / "b.jpg"), "new bytes");
}

TEST(X95Copy, FailuresRaiseTheirMessageAndLeaveNothingBehind) {
  ScratchDir dir("copyfail");
  try {
    CopyOneFile(dir / "missing.jpg", dir / "b.jpg", false, false, true);
    // FAIL() returns from the test at once, so it is reached only when the call above did not
    // throw.
    FAIL() << "no error for a missing source";
  } catch (const EFOpenError& e) {
    // The text is searched only up to "Err=", which leaves whatever follows it free to vary.
    EXPECT_NE(e.Message.find("X95 - Impossible d'ouvrir le fichier " + (dir / "missing.jpg") + ". Err="),
              std::string::npos)
        << e.Message;
  }
  writeFile(dir / "a.jpg", payload());
  try {
    // The first flag is false here, so the missing folder must be reported and not created.
    CopyOneFile(dir / "a.jpg", dir / "nofolder/b.jpg", false, false, true);
    FAIL() << "no error for a missing destination folder";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message.find("X95 - Impossible de créer le fichier " + (dir / "nofolder/b.jpg") + ". Del="),
              std::string::npos)
        << e.Message;
  }
  // Neither failed call may leave a target or a temporary, so the source is the only file left.
  EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"a.jpg"});
}

TEST(X95Copy, WriteFailureLeavesNoPartialFile) {
  // A file-size limit makes the write fail halfway, as a full disk would.
  ScratchDir dir("copyfull");
  writeFile(dir / "a.jpg", payload());
  // b.jpg gives the second copy below something to lose; c.jpg covers the case of a new target.
  writeFile(dir / "b.jpg", "previous");
  // The limit holds for the whole process, so the old value is kept and put back before the test
  // ends.
  rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write that
  // crosses the limit returns an error instead, which the copy can turn into an exception.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // The payload has 50000 bytes, so writing stops partway. Only the soft limit is lowered, which
  // lets the process raise it again without privileges.
  small.rlim_cur = 30000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // EXPECT_THROW lets the test go on after a mismatch, so the limit and the signal handler are
  // restored in that case too.
  EXPECT_THROW(CopyOneFile(dir / "a.jpg", dir / "c.jpg", false, false, true), EWriteError);
  EXPECT_THROW(CopyOneFile(dir / "a.jpg", dir / "b.jpg", false, false, true), EWriteError);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(readFile(dir / "b.jpg"), "previous") << "a failed copy never touches the file it would replace";
}

TEST(X95Files, SizeAndAttributes) {
  ScratchDir dir("fileinfo");
  writeFile(dir / "a.jpg", "12345");
  writeFile(dir / ".hidden", "1");
  EXPECT_EQ(GetFileSize64(dir / "a.jpg"), 5);
  // A missing file has size 0, the same answer as an empty one, so the size cannot serve as an
  // existence check.
  EXPECT_EQ(GetFileSize64(dir / "none.jpg"), 0);
  EXPECT_TRUE(HasFileAttr(dir / ".hidden", faHidden));
  EXPECT_FALSE(HasFileAttr(dir / "a.jpg", faHidden));
  EXPECT_FALSE(HasFileAttr(dir / "none.jpg", 0));
  // Only what a listing of the folder shows counts: a folder has no size, a link is not listed.
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  // The link leads to a file of 5 bytes. A size function that followed it would answer 5, not the
  // 0 expected below.
  ASSERT_EQ(::symlink((dir / "a.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
  EXPECT_EQ(GetFileSize64(dir / "sub"), 0);
  EXPECT_TRUE(HasFileAttr(dir / "sub", faDirectory));
  EXPECT_EQ(GetFileSize64(dir / "link.jpg"), 0);
  EXPECT_FALSE(HasFileAttr(dir / "link.jpg", 0));
  EXPECT_FALSE(HasFileAttr(dir / "sub/", 0)) << "a name ending in / names no entry";
}

TEST(X95Copy, DestinationIsThePathTheKernelResolves) {
  // dst/link/.. is far/, not dst/: a file named like the copy in dst/ is someone else's and stays.
  ScratchDir dir("copylink");
  writeFile(dir / "a.jpg", "new bytes");
  writeFile(dir / "dst/b.jpg", "unrelated");
  // The file is empty and only makes far/deep exist, since the link needs a real folder to lead
  // to.
  writeFile(dir / "far/deep/keep", "");
  ASSERT_EQ(::symlink((dir / "far/deep").c_str(), (dir / "dst/link").c_str()), 0);
  // Shortening "link/.." as text would turn this path into dst/b.jpg and overwrite the unrelated
  // file.
  CopyOneFile(dir / "a.jpg", dir / "dst/link/../b.jpg", false, false, true);
  EXPECT_EQ(readFile(dir / "dst/b.jpg"), "unrelated");
  EXPECT_EQ(readFile(dir / "far/b.jpg"), "new bytes");
}

TEST(X95Copy, KeepsPermissionBits) {
  ScratchDir dir("copyperm");
  // Each pass copies over the b.jpg of the pass before, so the mode has to come from the source
  // and not from the replaced file. With the common umask 022 a newly created file cannot get
  // 0664, so that mode must be set explicitly.
  for (mode_t mode : {mode_t(0600), mode_t(0664), mode_t(0444)}) {
    SCOPED_TRACE(mode);
    writeFile(dir / "a.jpg", "x");
    ASSERT_EQ(::chmod((dir / "a.jpg").c_str(), mode), 0);
    CopyOneFile(dir / "a.jpg", dir / "b.jpg", false, false, true);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "b.jpg").c_str(), &st), 0);
    // The mask removes the file-type bits that stat returns along with the permissions.
    EXPECT_EQ(st.st_mode & 07777, mode);
    ::chmod((dir / "a.jpg").c_str(), 0644);
  }
}

TEST(X95Files, SameFolderComparesIdentity) {
  ScratchDir dir("samefolder");
  writeFile(dir / "dst/a.jpg", "x");
  writeFile(dir / "other/a.jpg", "x");
  ASSERT_EQ(::symlink((dir / "dst").c_str(), (dir / "alias").c_str()), 0);
  const std::string dst = dir / "dst";
  // The spellings differ as text but all lead to dst, so comparing strings would fail. The last
  // one needs the folder "other" to exist, which other/a.jpg above ensures.
  for (const std::string& spelling : {dst, dst + "/", dst + "//", dst + "/./", dir / "alias/", dir / "other/../dst"}) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(SameFolder(dst, spelling));
  }
  EXPECT_FALSE(SameFolder(dst, dir / "other"));
  EXPECT_FALSE(SameFolder(dst, dir / "missing"));
  EXPECT_FALSE(SameFolder(dir / "dst/a.jpg", dir / "dst/a.jpg")) << "files are not folders";
}

// A file named like a killed copy's is told as soon as its writer is known to be gone; one whose writer
// cannot be told, or whose number went to a process that runs, once it is older than any copy takes.
// None is removed: the name is all that is known of it.
TEST(X95Files, LeftoversOfKilledCopiesAreToldAndKept) {
  ScratchDir dir("leftovers");
  // A process that has ended, one that runs (the test's parent) and this one.
  const pid_t gone = ::fork();
  // _Exit ends the child without running destructors or exit handlers, so it performs none of the
  // parent's test cleanup.
  if (gone == 0) std::_Exit(0);
  ASSERT_GT(gone, 0);
  // Until it is waited for, an ended child stays as a zombie and its number still counts as a
  // process in use.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getppid()), self = std::to_string(::getpid());
  // The file dates and the cutoff below are all taken from this fixed moment, so the result does
  // not depend on the clock. The cutoff is one day earlier: now - 0.5 is too recent, now - 1.5 is
  // old enough.
  const TDateTime now = EncodeDateTimeParts(2026, 12, 12, 9, 0, 0, 0);
  const struct {
    std::string name;
    TDateTime written;
    bool told;
  } kFiles[] = {
      {".vep-unfinished-" + dead + "-3-DSC20080530-155601_40D.jpg", now - 0.001, true},
      {".vep-copy-" + dead + "-2.tmp", now - 0.001, true},  // as earlier versions named them
      {".vep-unfinished-" + dead + "-4-a.jpg0", now - 0.001, true},
      {".vep-unfinished-" + alive + "-1-b.jpg", now - 0.5, false},  // its copy may still run
      {".vep-unfinished-" + alive + "-2-c.jpg", now - 1.5, true},   // older than any copy
      {".vep-unfinished-" + self + "-1-d.jpg", now - 0.5, false},
      {".vep-copy-Ab12Cd", now - 2, true},
      {".vep-copy-Ab12Ce", now - 0.5, false},
      {"DSC_0001.JPG", now - 30, false},
      {".vep-copy", now - 30, false},
      {"vep-copy-1.tmp", now - 30, false},
  };
  // Holds full paths and is sorted below, because the result is compared element by element.
  std::vector<std::string> expected;
  for (const auto& f : kFiles) {
    writeFile(dir / f.name, "partial");
    ASSERT_TRUE(FileSetDate(dir / f.name, f.written));
    if (f.told) expected.push_back(dir / f.name);
  }
  std::sort(expected.begin(), expected.end());
  // The folder has a matching name and is older than the cutoff, yet it is not expected in the
  // result: only files are told.
  ASSERT_TRUE(ForceDirectories(dir / ".vep-copy-folder"));
  ASSERT_TRUE(FileSetDate(dir / ".vep-copy-folder", now - 5));
  EXPECT_EQ(CopyLeftoversIn(dir.path(), now - 1), expected);
  for (const auto& f : kFiles) EXPECT_EQ(readFile(dir / f.name), "partial") << f.name;
  EXPECT_TRUE(DirectoryExists(dir / ".vep-copy-folder"));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(CopyLeftoversIn(dir / "missing", now).empty());
}
