#include "platform/fileheads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

#include "tests/support/testsupport.h"

namespace {
namespace fs = std::filesystem;

std::string bytesOf(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + size_t(seed) * 7) & 0xFF);
  return s;
}

// Count files named f0, f1, ... in Dir, each of Size bytes of its own.
std::vector<std::string> writeFiles(const std::string& dir, int count, size_t size) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(dir + "/f" + std::to_string(i));
    std::ofstream(paths.back(), std::ios::binary) << bytesOf(size, i);
  }
  return paths;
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
  const std::vector<std::string> paths = writeFiles(dir, 5, 10);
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

namespace {
// The runs of the file's bytes that the head holds, by offset and size (its first bytes and its
// pieces), each checked against File, the file's bytes as they were read.
std::map<uint64_t, size_t> heldRuns(const FileHead& h, const std::string& file) {
  std::map<uint64_t, size_t> runs;
  if (!h.Bytes.empty()) runs[0] = h.Bytes.size();
  EXPECT_EQ(std::string(h.Bytes.begin(), h.Bytes.end()), file.substr(0, h.Bytes.size()));
  for (const FileHead::Piece& p : h.Pieces) {
    EXPECT_EQ(runs.count(p.Offset), 0u) << "two pieces at " << p.Offset;
    runs[p.Offset] = p.Bytes.size();
    EXPECT_TRUE(std::string(p.Bytes.begin(), p.Bytes.end()) == file.substr(size_t(p.Offset), p.Bytes.size()))
        << "the bytes at " << p.Offset << " are not the file's";
  }
  return runs;
}
}  // namespace

// A reader asks, round after round, for bytes beyond those it was given: it gets what it asks for and
// does not hold yet, within the file, once (the ends it holds are not read again), ranges that meet
// in one read and at most three reads a round, until it asks for nothing new; files that are not read
// are not asked about.
TEST(FileHeads, FurtherRoundsReadWhatTheReaderAsksFor) {
  const std::string dir = vep::test::makeTempDir("fileheads-rounds");
  const std::string big = bytesOf(20000, 3), small = bytesOf(10, 4);
  for (const char* name : {"/big.jpg", "/many.jpg"}) std::ofstream(dir + name, std::ios::binary) << big;
  std::ofstream(dir + "/small.jpg", std::ios::binary) << small;
  fs::create_directory(dir + "/folder.jpg");
  const std::vector<std::string> paths = {dir + "/big.jpg", dir + "/many.jpg", dir + "/small.jpg", dir + "/folder.jpg",
                                          dir + "/missing.jpg"};
  // What the readers ask for in their first, second and later calls.
  const std::vector<std::vector<FileRange>> kBigAsks = {
      {{10, 10}, {100, 50}, {19990, 100}, {30000, 10}},  // [16, 20), [100, 150), [19990, 20000)
      {{5000, 10}, {5005, 20}, {120, 40}, {0, 4}},      // [5000, 5025), [150, 160)
      {{100, 10}},                                      // nothing new
  };
  const std::vector<FileRange> kManyAsks = {{1000, 1}, {2000, 1}, {3000, 1}, {4000, 1}, {5000, 1}};
  for (const bool queue : {true, false}) {
    SCOPED_TRACE(queue ? "queued" : "file by file");
    FileHeadReader reader(16, 8, queue);
    for (int round = 0; round < 2; ++round) {  // the same again in the places of the first batch
      SCOPED_TRACE(round);
      std::vector<int> calls(paths.size(), 0);
      const std::vector<FileHead>& heads = reader.Read(paths, [&](size_t i, const FileHead& h, std::vector<FileRange>& more) {
        EXPECT_TRUE(more.empty());
        EXPECT_TRUE(h.Regular);
        const int call = calls[i]++;
        if (i == 0) more = kBigAsks[size_t(std::min(call, 2))];
        if (i == 1 && call == 0) more = kManyAsks;
        if (i == 2) more = {{5, 100}, {50, 10}};
      });
      ASSERT_EQ(heads.size(), paths.size());
      // The third ask of the big file's reader is all held, and so is the small file's first.
      EXPECT_EQ(calls, (std::vector<int>{3, 2, 1, 0, 0}));
      EXPECT_EQ(heldRuns(heads[0], big),
                (std::map<uint64_t, size_t>{{0, 16}, {16, 4}, {100, 50}, {150, 10}, {5000, 25}, {19990, 10}}));
      EXPECT_EQ(heldRuns(heads[1], big), (std::map<uint64_t, size_t>{{0, 16}, {1000, 1}, {2000, 1}, {3000, 2001}}));
      EXPECT_EQ(heldRuns(heads[2], small), (std::map<uint64_t, size_t>{{0, 10}}));
      EXPECT_EQ(heads[4].Error, ENOENT);
    }
  }
  fs::remove_all(dir);
}

// The further rounds read the file the first one opened, whatever happens to its name and its size
// meanwhile: a file renamed over it is not read, a file cut short gives what is left and ends the
// rounds. The head keeps the status of the first look-up.
TEST(FileHeads, FurtherRoundsReadTheFileTheFirstOpened) {
  const std::string dir = vep::test::makeTempDir("fileheads-changed");
  const std::string before = bytesOf(8000, 5), after = bytesOf(8000, 6);
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;  // done when the first bytes are read
    size_t held;                                     // of the bytes asked, [1000, 3000)
  } kCases[] = {
      {"replaced", [&](const std::string& p) { std::ofstream(p + ".new", std::ios::binary) << after; fs::rename(p + ".new", p); }, 2000},
      {"cut short", [](const std::string& p) { fs::resize_file(p, 1500); }, 500},
      {"emptied", [](const std::string& p) { fs::resize_file(p, 0); }, 0},
  };
  for (const bool queue : {true, false}) {
    SCOPED_TRACE(queue ? "queued" : "file by file");
    std::vector<std::string> paths;
    for (const auto& c : kCases) {
      paths.push_back(dir + "/" + c.name + ".jpg");
      std::ofstream(paths.back(), std::ios::binary) << before;
    }
    std::vector<TFileIdentity> identities;
    for (const std::string& p : paths) {
      struct stat st {};
      ASSERT_EQ(::stat(p.c_str(), &st), 0);
      identities.push_back(FileIdentityOfStatus(st));
    }
    FileHeadReader reader(64, 4, queue);
    std::vector<int> calls(paths.size(), 0);
    const std::vector<FileHead>& heads = reader.Read(paths, [&](size_t i, const FileHead&, std::vector<FileRange>& more) {
      if (calls[i]++ > 0) return;
      kCases[i].change(paths[i]);
      more.push_back({1000, 2000});
    });
    for (size_t i = 0; i < std::size(kCases); ++i) {
      SCOPED_TRACE(kCases[i].name);
      const FileHead& h = heads[i];
      EXPECT_EQ(h.Identity, identities[i]);
      std::map<uint64_t, size_t> expected = {{0, 64}};
      if (kCases[i].held > 0) expected[1000] = kCases[i].held;
      EXPECT_EQ(heldRuns(h, before), expected);
      EXPECT_EQ(calls[i], kCases[i].held > 0 ? 2 : 1);  // a round that reads nothing ends them
    }
  }
  fs::remove_all(dir);
}

// A reader that raises leaves no file open and no read in the queue: the next batch reads as the first.
TEST(FileHeads, AReaderThatRaisesSpoilsNoLaterBatch) {
  const std::string dir = vep::test::makeTempDir("fileheads-raise");
  const std::vector<std::string> paths = writeFiles(dir, 4, 5000);
  const int before = openDescriptors();
  for (const bool queue : {true, false}) {
    SCOPED_TRACE(queue ? "queued" : "file by file");
    FileHeadReader reader(16, 4, queue);
    // The first file's reader asks for more, the third raises when it is asked.
    EXPECT_THROW(reader.Read(paths,
                             [](size_t i, const FileHead&, std::vector<FileRange>& more) {
                               if (i == 2) throw std::runtime_error("reader failed");
                               more.push_back({4000, 8});
                             }),
                 std::runtime_error);
    EXPECT_EQ(openDescriptors(), before + (queue ? 1 : 0));
    const std::vector<FileHead>& heads = reader.Read({paths.rbegin(), paths.rend()}, [](size_t, const FileHead& h, std::vector<FileRange>& more) {
      if (h.Pieces.empty()) more.push_back({100, 8});
    });
    ASSERT_EQ(heads.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(heldRuns(heads[i], bytesOf(5000, int(3 - i))), (std::map<uint64_t, size_t>{{0, 16}, {100, 8}}));
    }
  }
  EXPECT_EQ(openDescriptors(), before);
  fs::remove_all(dir);
}
