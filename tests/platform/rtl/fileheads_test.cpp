#include "platform/fileheads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/testsupport.h"

namespace {
namespace fs = std::filesystem;

std::string bytesOf(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + size_t(seed) * 7) & 0xFF);
  return s;
}

int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}
}  // namespace

// Each head is what the file holds, with its size and date, through the kernel's queue and file by
// file alike; a missing file, a folder and a pipe are told apart and never read (a pipe would hang);
// batch after batch no file stays open.
TEST(FileHeads, ReadTheFirstBytesOfEveryKindOfFile) {
  const std::string dir = vep::test::makeTempDir("fileheads");
  constexpr size_t kHead = 4096;
  const struct {
    const char* name;
    size_t size;     // bytes written; SIZE_MAX for no regular file
    int error;       // expected error
    bool regular;
  } kFiles[] = {
      {"small.jpg", 100, 0, true},      {"exact.jpg", kHead, 0, true},      {"large.jpg", 40000, 0, true},
      {"empty.jpg", 0, 0, true},        {"missing.jpg", SIZE_MAX, ENOENT, false},
      {"folder.jpg", SIZE_MAX, 0, false}, {"pipe.jpg", SIZE_MAX, 0, false},
  };
  std::vector<std::string> paths;
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    const std::string path = dir + "/" + kFiles[i].name;
    paths.push_back(path);
    if (kFiles[i].regular) std::ofstream(path, std::ios::binary) << bytesOf(kFiles[i].size, int(i));
  }
  fs::create_directory(dir + "/folder.jpg");
  ASSERT_EQ(::mkfifo((dir + "/pipe.jpg").c_str(), 0600), 0);
  // A writer holds the pipe open with bytes waiting: a read of it would not end at once.
  const int writer = ::open((dir + "/pipe.jpg").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "x", 1), 1);
  const int before = openDescriptors();

  // Three rounds from one reader: the slots of one batch are free for the next, and while the reader
  // lives only its queue is open, in whichever way it reads.
  auto readRounds = [&](bool queue) {
    FileHeadReader reader(kHead, std::size(kFiles), queue);
    if (!queue) {
      EXPECT_FALSE(reader.Queued());
    }
    const int withReader = openDescriptors();
    EXPECT_LE(withReader, before + 1);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      const std::vector<FileHead>& heads = reader.Read(paths);
      ASSERT_EQ(heads.size(), std::size(kFiles));
      for (size_t i = 0; i < std::size(kFiles); ++i) {
        const auto& f = kFiles[i];
        SCOPED_TRACE(f.name);
        const FileHead& h = heads[i];
        EXPECT_EQ(h.Error, f.error);
        EXPECT_EQ(h.Regular, f.regular);
        if (!f.regular) {
          EXPECT_TRUE(h.Bytes.empty());
          continue;
        }
        struct stat st {};
        ASSERT_EQ(::stat(paths[i].c_str(), &st), 0);
        EXPECT_EQ(h.Identity, FileIdentityOfStatus(st));
        EXPECT_EQ(h.Identity.Size, int64_t(f.size));
        EXPECT_EQ(std::string(h.Bytes.begin(), h.Bytes.end()), bytesOf(f.size, int(i)).substr(0, kHead));
      }
      EXPECT_EQ(openDescriptors(), withReader);
    }
  };
  for (const bool queue : {true, false}) {
    SCOPED_TRACE(queue ? "queued" : "file by file");
    readRounds(queue);
    EXPECT_EQ(openDescriptors(), before);
  }
  ::close(writer);
  fs::remove_all(dir);
}

// A batch takes at most its size of paths; heads of one batch hold until the next.
TEST(FileHeads, ABatchTakesAtMostItsSize) {
  const std::string dir = vep::test::makeTempDir("fileheads-batch");
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(dir + "/f" + std::to_string(i));
    std::ofstream(paths.back(), std::ios::binary) << bytesOf(10, i);
  }
  for (const bool queue : {true, false}) {
    SCOPED_TRACE(queue ? "queued" : "file by file");
    FileHeadReader reader(8, 3, queue);
    const std::vector<FileHead>& first = reader.Read(paths);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(std::string(first[2].Bytes.begin(), first[2].Bytes.end()), bytesOf(10, 2).substr(0, 8));
    const std::vector<FileHead>& rest = reader.Read({paths.begin() + 3, paths.end()});
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(std::string(rest[1].Bytes.begin(), rest[1].Bytes.end()), bytesOf(10, 4).substr(0, 8));
    EXPECT_TRUE(reader.Read({}).empty());
  }
  fs::remove_all(dir);
}

// Files are looked up from their folder: one batch may mix folders (also one folder again after
// another), a name without folder is taken from the working directory, and a missing folder fails
// its files as a missing file would, without failing the others.
TEST(FileHeads, ABatchMixesFolders) {
  const std::string dir = vep::test::makeTempDir("fileheads-folders");
  fs::create_directory(dir + "/a");
  fs::create_directory(dir + "/b");
  const std::vector<std::pair<std::string, int>> kFiles = {
      {dir + "/a/1.jpg", 0}, {dir + "/b/2.jpg", 0}, {dir + "/a/3.jpg", 0}, {"4.jpg", 0},
      {dir + "/gone/5.jpg", ENOENT}, {dir + "/b/6.jpg", 0}, {dir + "/b/missing.jpg", ENOENT}};
  const fs::path cwd = fs::current_path();
  fs::current_path(dir + "/a");
  std::vector<std::string> paths;
  for (size_t i = 0; i < kFiles.size(); ++i) {
    paths.push_back(kFiles[i].first);
    if (kFiles[i].second == 0) std::ofstream(paths.back(), std::ios::binary) << bytesOf(20 + i, int(i));
  }
  const int before = openDescriptors();
  for (const bool queue : {true, false}) {
    SCOPED_TRACE(queue ? "queued" : "file by file");
    FileHeadReader reader(16, kFiles.size(), queue);
    const std::vector<FileHead>& heads = reader.Read(paths);
    ASSERT_EQ(heads.size(), kFiles.size());
    for (size_t i = 0; i < kFiles.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      EXPECT_EQ(heads[i].Error, kFiles[i].second);
      if (kFiles[i].second != 0) continue;
      EXPECT_EQ(heads[i].Identity.Size, int64_t(20 + i));
      EXPECT_EQ(std::string(heads[i].Bytes.begin(), heads[i].Bytes.end()), bytesOf(20 + i, int(i)).substr(0, 16));
    }
  }
  EXPECT_EQ(openDescriptors(), before);
  fs::current_path(cwd);
  fs::remove_all(dir);
}
