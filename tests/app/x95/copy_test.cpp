#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <string>

#include "app/X95.h"
#include "tests/app/apptest.h"

using apptest::listTree;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;

namespace {
// More than two copy blocks, with an uneven tail.
std::string payload() {
  std::string s;
  for (int i = 0; i < 50000; ++i) s.push_back(char(i * 7 % 251));
  return s;
}
}  // namespace

TEST(X95Copy, CopiesWholeFileAndLeavesNoTemporary) {
  ScratchDir dir("copy");
  writeFile(dir / "src/a.jpg", payload());
  CopyOneFile(dir / "src/a.jpg", dir / "dst/b.jpg", true, false, true);
  EXPECT_EQ(readFile(dir / "dst/b.jpg"), payload());
  EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"dst/b.jpg", "src/a.jpg"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dst/b.jpg").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "a copy gets ordinary permissions, not a temporary file's";

  // A destination naming a folder receives the file under its own name.
  CopyOneFile(dir / "src/a.jpg", dir / "dst", false, false, true);
  EXPECT_EQ(readFile(dir / "dst/a.jpg"), payload());
}

TEST(X95Copy, KeepsDateOnlyWhenAsked) {
  ScratchDir dir("copydate");
  writeFile(dir / "a.jpg", "x");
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
    FAIL() << "no error for a missing source";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message.find("X95 - Impossible d'ouvrir le fichier " + (dir / "missing.jpg") + ". Err="),
              std::string::npos)
        << e.Message;
  }
  writeFile(dir / "a.jpg", payload());
  try {
    CopyOneFile(dir / "a.jpg", dir / "nofolder/b.jpg", false, false, true);
    FAIL() << "no error for a missing destination folder";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message.find("X95 - Impossible de créer le fichier " + (dir / "nofolder/b.jpg") + ". Del="),
              std::string::npos)
        << e.Message;
  }
  EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"a.jpg"});
}

TEST(X95Copy, WriteFailureLeavesNoPartialFile) {
  // A file-size limit makes the write fail halfway, as a full disk would.
  ScratchDir dir("copyfull");
  writeFile(dir / "a.jpg", payload());
  writeFile(dir / "b.jpg", "previous");
  rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 30000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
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
  EXPECT_EQ(GetFileSize64(dir / "none.jpg"), 0);
  EXPECT_TRUE(HasFileAttr(dir / ".hidden", faHidden));
  EXPECT_FALSE(HasFileAttr(dir / "a.jpg", faHidden));
  EXPECT_FALSE(HasFileAttr(dir / "none.jpg", 0));
}
