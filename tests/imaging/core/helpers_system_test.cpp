// Files and folders, temporary names and memory blocks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/io/varadivio.h"
#include "tests/support/testsupport.h"

namespace {

class HelpersFiles : public testing::Test {
 protected:
  void SetUp() override { dir_ = vep::test::makeTempDir("iehelp") + "/"; }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

}  // namespace

TEST_F(HelpersFiles, ExistenceTests) {
  std::ofstream(dir_ + "f.jpg") << "x";
  EXPECT_TRUE(IEFileExists(dir_ + "f.jpg"));
  EXPECT_TRUE(IEFileExistsW(dir_ + "f.jpg"));
  EXPECT_FALSE(IEFileExists(dir_));
  EXPECT_FALSE(IEFileExists(dir_ + "missing"));
  EXPECT_FALSE(IEFileExists(""));
  EXPECT_TRUE(IEDirectoryExists(dir_));
  EXPECT_FALSE(IEDirectoryExists(dir_ + "f.jpg"));
}

// The I/O unit's switch hands the question to the class library, which takes
// regular files only: a device exists for one test and not for the other.
TEST_F(HelpersFiles, SystemFileTestTakesRegularFilesOnly) {
  std::ofstream(dir_ + "f.jpg") << "x";
  const struct {
    bool system;
    bool device, file, folder;
  } kCases[] = {{false, true, true, false}, {true, false, true, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.system ? "FileExists" : "stat");
    IEUseSystemFileExists = c.system;
    EXPECT_EQ(IEFileExists("/dev/null"), c.device);
    EXPECT_EQ(IEFileExistsW("/dev/null"), c.device);
    EXPECT_EQ(IEFileExists(dir_ + "f.jpg"), c.file);
    EXPECT_EQ(IEFileExistsW(dir_ + "f.jpg"), c.file);
    EXPECT_EQ(IEFileExists(dir_), c.folder);
  }
  IEUseSystemFileExists = false;
}

TEST_F(HelpersFiles, ForceDirectories) {
  IEForceDirectories(dir_ + "a/b/c/");
  EXPECT_TRUE(IEDirectoryExists(dir_ + "a/b/c"));
  IEForceDirectories(dir_ + "a/b/c");  // already there
  IEForceDirectories("/");             // the root stops at once
  for (const char* bad : {"", "bare-name"}) {
    SCOPED_TRACE(bad);
    try {
      IEForceDirectories(bad);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Cannot Create Directory");
    }
  }
  // A file in the way is not reported, and nothing is created beneath it.
  std::ofstream(dir_ + "file") << "x";
  EXPECT_NO_THROW(IEForceDirectories(dir_ + "file/sub"));
  EXPECT_FALSE(IEDirectoryExists(dir_ + "file/sub"));
}

TEST_F(HelpersFiles, UniqueTempFileName) {
  auto wellFormed = [this](const std::string& name) {
    const std::string head = dir_ + "IMG-";
    if (name.size() != head.size() + 12 || name.compare(0, head.size(), head) != 0) return false;
    if (name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
    return std::all_of(name.begin() + long(head.size()), name.end() - 4,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
  };
  for (int i = 0; i < 20; ++i) {
    std::string name = IEUniqueTempFileName("IMG", dir_);
    EXPECT_TRUE(wellFormed(name)) << name;
    EXPECT_FALSE(IEFileExists(name));
    std::ofstream(name) << "taken";  // the next draw must avoid it
  }
}

TEST(HelpersMemory, BlocksAreAlignedAndReleased) {
  const int64_t kSizes[] = {0, 1, 3, 1000, 1048575, 1048576, 2097152};
  for (int64_t size : kSizes) {
    SCOPED_TRACE(size);
    void* p = IEBlockAlloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    auto* bytes = static_cast<uint8_t*>(p);
    if (size >= 1048576) {  // global memory comes zero-filled
      bool zero = true;
      for (int64_t i = 0; i < size; ++i) zero = zero && bytes[i] == 0;
      EXPECT_TRUE(zero);
    }
    for (int64_t i = 0; i < size; ++i) bytes[i] = uint8_t(i);  // the whole block is ours
    IEBlockFree(p);
    EXPECT_EQ(p, nullptr);
  }
  void* none = nullptr;
  IEBlockFree(none);
  EXPECT_EQ(IEBlockAlloc(-1), nullptr);
  EXPECT_EQ(IEBlockAlloc(INT64_MAX), nullptr);
}

TEST(HelpersMemory, TryGetMemAndGlobalBlocks) {
  void* p = reinterpret_cast<void*>(1);
  IETryGetMem(p, INT64_MAX);  // far beyond any memory: nil, no exception
  EXPECT_EQ(p, nullptr);
  IETryGetMem(p, 64);
  ASSERT_NE(p, nullptr);
  std::free(p);

  void* g = IEGlobalAllocZero(4096);
  ASSERT_NE(g, nullptr);
  auto* bytes = static_cast<uint8_t*>(g);
  EXPECT_EQ(std::count(bytes, bytes + 4096, 0), 4096);
  IEGlobalFreeNil(g);
  EXPECT_EQ(g, nullptr);
}
