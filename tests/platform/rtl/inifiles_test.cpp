/*
 * Checks TMemIniFile against real files in a temporary folder. Each test writes raw ini text,
 * loads it through the constructor and compares what the Read calls give. The round trip also
 * changes values, calls UpdateFile, then checks the result both through a second object and as raw
 * text.
 */
#include "platform/inifiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "platform/files.h"
#include "tests/support/testsupport.h"

namespace {
// A file that cannot be opened gives an empty string, not an error.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// caller goes on.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
}  // namespace

TEST(MemIniFile, KeysNotWrittenSurviveARoundTrip) {
  const std::string dir = vep::test::makeTempDir("ini");
  const std::string path = dir + "/VEP.ini";
  writeAll(path, "; settings of the renamer\n[All]\r\nMode=7\r\nFuture=kept as is\r\n; a comment\r\n[Other]\nx=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  {
    TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("all", "MODE", 0), 7);  // names are case-insensitive
    ini.WriteInteger("All", "Mode", 3);
    ini.WriteBool("Scan", "Recurse", true);
    ini.WriteBool("Scan", "Hidden", false);
    ini.UpdateFile();
  }
  // A fresh object has only the file to read from, so these values must have been written out.
  // Each default differs from the value expected, so a lost key fails.
  TMemIniFile again(path);
  EXPECT_EQ(again.ReadInteger("All", "Mode", 0), 3);
  EXPECT_EQ(again.ReadString("All", "Future", ""), "kept as is");
  EXPECT_EQ(again.ReadString("Other", "x", ""), "1");
  EXPECT_TRUE(again.ReadBool("Scan", "Recurse", false));
  EXPECT_FALSE(again.ReadBool("Scan", "Hidden", true));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the rewritten file keeps the permissions it had
  const std::string text = readAll(path);
  EXPECT_NE(text.find("Recurse=1"), std::string::npos);
  EXPECT_NE(text.find("Hidden=0"), std::string::npos);
  EXPECT_NE(text.find("; a comment"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start.
  EXPECT_EQ(text.rfind("; settings of the renamer\n", 0), 0u);  // lines before the first section stay first
  DeleteFile(path);
  RemoveDir(dir);
}

TEST(MemIniFile, BadValuesReadAsTheirDefaults) {
  const std::string dir = vep::test::makeTempDir("ini");
  const std::string path = dir + "/x.ini";
  // A number must fill the whole value, spaces aside: "12abc" gives the default -1, not 12, while
  // " 2 " reads as 2, and as true.
  writeAll(path, "[S]\nb=yes\nn=12abc\nt= 2 \nempty=\n");
  TMemIniFile ini(path);
  const struct {
    const char* key;
    bool defBool;
    bool wantBool;
    int defInt;
    int wantInt;
  } cases[] = {
      {"b", true, true, 5, 5},       {"b", false, false, 5, 5},   {"n", true, true, -1, -1},
      {"t", false, true, 0, 2},      {"empty", true, true, 9, 9}, {"missing", false, false, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadBool("S", c.key, c.defBool), c.wantBool);
    EXPECT_EQ(ini.ReadInteger("S", c.key, c.defInt), c.wantInt);
  }
  DeleteFile(path);
  RemoveDir(dir);
}

TEST(MemIniFile, MissingOrUnreadableFileReadsAsEmpty) {
  TMemIniFile ini("/nonexistent/folder/VEP.ini");
  EXPECT_EQ(ini.ReadString("All", "x", "def"), "def");
  EXPECT_FALSE(ini.SectionExists("All"));
  TMemIniFile dirAsFile("/");
  EXPECT_EQ(dirAsFile.ReadInteger("All", "x", 3), 3);
}
