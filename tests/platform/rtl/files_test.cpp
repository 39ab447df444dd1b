#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/platform/rtl/filetexts.h"
#include "tests/support/testsupport.h"

namespace {
using filetest::readAll;
using filetest::writeAll;

struct TempDir {
  std::string path = vep::test::makeTempDir("files");
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};
}  // namespace

TEST(Files, PathParts) {
  const struct {
    const char* in;
    const char* path;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/home/u/DSC_0001.JPG", "/home/u/", "DSC_0001.JPG", ".JPG"},
      {"/home/u.d/noext", "/home/u.d/", "noext", ""},
      {"file.tar.gz", "", "file.tar.gz", ".gz"},
      {"/", "/", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ExtractFilePath(c.in), c.path);
    EXPECT_EQ(ExtractFileName(c.in), c.name);
    EXPECT_EQ(ExtractFileExt(c.in), c.ext);
  }
  EXPECT_EQ(ChangeFileExt("/a.b/c.jpg", ".tmp"), "/a.b/c.tmp");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/x/"), "/x/");
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
  EXPECT_EQ(GetHomeDir().back(), '/');
}

TEST(Files, RenameAndMoveNeverReplace) {
  TempDir d;
  const std::string a = d.path + "/a.jpg", b = d.path + "/b.jpg";
  writeAll(a, "AAAA");
  writeAll(b, "BB");
  std::string why;
  EXPECT_FALSE(RenameFile(a, b, &why));
  EXPECT_NE(why.find("exists"), std::string::npos);
  EXPECT_FALSE(MoveFile(a, b));
  EXPECT_EQ(readAll(a), "AAAA");
  EXPECT_EQ(readAll(b), "BB");
  EXPECT_FALSE(CopyFile(a, b, true));
  EXPECT_EQ(readAll(b), "BB");
  EXPECT_TRUE(RenameFile(a, d.path + "/c.jpg"));
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(readAll(d.path + "/c.jpg"), "AAAA");
  EXPECT_FALSE(RenameFile(d.path + "/missing", d.path + "/x"));
}

TEST(Files, DestinationsUnderAFileFailInsteadOfHanging) {
  TempDir d;
  writeAll(d.path + "/file", "x");
  writeAll(d.path + "/a.jpg", "AAAA");
  const std::string under = d.path + "/file/sub";
  EXPECT_EQ(ExtractFilePath(UniqueFileName(under, "t-", ".tmp")), under + "/");
  std::string why;
  EXPECT_FALSE(CopyFile(d.path + "/a.jpg", under + "/a.jpg", true, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(MoveFile(d.path + "/a.jpg", under + "/a.jpg"));
  EXPECT_EQ(readAll(d.path + "/a.jpg"), "AAAA");
}

TEST(Files, MoveAcrossFileSystemsCopiesThenRemovesAndNeverReplaces) {
  TempDir d;
  struct stat here {}, there {};
  if (::stat(d.path.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  TempDir other{"/dev/shm/vep-move-" + std::to_string(::getpid())};
  ASSERT_TRUE(ForceDirectories(other.path));
  writeAll(d.path + "/a.jpg", "AAAA");
  writeAll(other.path + "/taken.jpg", "T");
  EXPECT_FALSE(MoveFile(d.path + "/a.jpg", other.path + "/taken.jpg"));
  EXPECT_EQ(readAll(other.path + "/taken.jpg"), "T");
  EXPECT_TRUE(MoveFile(d.path + "/a.jpg", other.path + "/a.jpg"));
  EXPECT_FALSE(FileExists(d.path + "/a.jpg"));
  EXPECT_EQ(readAll(other.path + "/a.jpg"), "AAAA");
  std::vector<TSearchRec> entries;
  ASSERT_TRUE(ListDirectory(other.path, entries));
  EXPECT_EQ(entries.size(), 2u);  // no temporary left behind
  // A batch's rename to another file system is a move through a copy, which it flushes with the rest.
  writeAll(d.path + "/b.xmp", "BB");
  TempDir records;
  SetPlacementRecordFolder(records.path);
  {
    TPlacementBatch batch;
    const std::string temp = batch.Rename(d.path + "/b.xmp", other.path + "/b.xmp");
    EXPECT_EQ(ExtractFilePath(temp), other.path + "/");
    EXPECT_EQ(batch.Bytes(), 2);
    ASSERT_EQ(batch.Commit().at(0).Error, 0);
  }
  // A move of a run killed while it copies: its copy is listed with the run's batch, and the next start
  // removes it; the picture is where it was.
  writeAll(d.path + "/c.jpg", "CCCC");
  const pid_t child = ::fork();
  if (child == 0) {
    SetPlacementHook([](TPlacementStep step, const std::string&) {
      if (step == TPlacementStep::Copying) ::raise(SIGKILL);
      return 0;
    });
    TPlacementBatch batch;
    MoveFile(d.path + "/c.jpg", other.path + "/c.jpg");
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(ListDirectory(other.path, entries));
  ASSERT_EQ(entries.size(), 4u) << "the killed copy is there";
  const std::vector<TPlacementRepair> repairs = RecoverPlacements();
  ASSERT_EQ(repairs.size(), 1u);
  EXPECT_EQ(repairs[0].What, TPlacementRepair::Done::WorkingFileRemoved);
  EXPECT_TRUE(IsTransferTempName(ExtractFileName(repairs[0].Path))) << repairs[0].Path;
  ASSERT_TRUE(ListDirectory(other.path, entries));
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(readAll(d.path + "/c.jpg"), "CCCC");
  SetPlacementRecordFolder("");
  EXPECT_FALSE(FileExists(d.path + "/b.xmp"));
  EXPECT_EQ(readAll(other.path + "/b.xmp"), "BB");
}

TEST(Files, FailedMovesSayWhatFailedAndWhereTheFileIs) {
  TempDir d;
  writeAll(d.path + "/a.jpg", "AAAA");
  writeAll(d.path + "/b.jpg", "BB");
  TTransferFailure failure;
  EXPECT_FALSE(MoveFile(d.path + "/a.jpg", d.path + "/b.jpg", nullptr, &failure));
  EXPECT_EQ(failure.Error, EEXIST);
  EXPECT_FALSE(failure.CopyInPlace);
  EXPECT_FALSE(RenameFile(d.path + "/none.jpg", d.path + "/c.jpg", nullptr, &failure));
  EXPECT_EQ(failure.Error, ENOENT);
  EXPECT_FALSE(CopyFile(d.path + "/a.jpg", d.path + "/b.jpg", true, nullptr, &failure));
  EXPECT_EQ(failure.Error, EEXIST);
  EXPECT_EQ(readAll(d.path + "/b.jpg"), "BB");
  EXPECT_TRUE(IsTransferTempName(".vep-copy-123-4.tmp"));
  EXPECT_TRUE(IsTransferTempName(".vep-move-123-4.tmp"));
  EXPECT_TRUE(IsTransferTempName(std::string(kCopyTempPrefix) + "Ab12Cd"));
  EXPECT_FALSE(IsTransferTempName("vep-copy-1.tmp"));
  EXPECT_FALSE(IsTransferTempName("a.jpg"));
}

// A temporary file says what it is, whose it is and which picture it will be; a long name is cut at its
// beginning so that the whole fits a file name and keeps its extension.
TEST(Files, TemporaryNamesSayWhatTheyAre) {
  TempDir d;
  const std::string own = ".vep-unfinished-" + std::to_string(::getpid()) + "-";
  const std::string t = ExtractFileName(TransferTempName(d.path, "DSC20080530-155601_40D.jpg"));
  EXPECT_EQ(t.rfind(own, 0), 0u) << t;
  EXPECT_EQ(t.substr(t.size() - 27), "-DSC20080530-155601_40D.jpg") << t;
  EXPECT_TRUE(IsTransferTempName(t));
  EXPECT_FALSE(TransferTempAbandoned(t)) << "this process runs";
  // A writer killed but not yet collected by its parent (a zombie) writes nothing any more: its files go.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  const std::string zombie = ".vep-unfinished-" + std::to_string(child) + "-1-a.jpg";
  for (int i = 0; i < 200 && !TransferTempAbandoned(zombie); ++i) ::usleep(10000);
  EXPECT_TRUE(TransferTempAbandoned(zombie)) << "an exited, uncollected writer";
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(TransferTempAbandoned(zombie)) << "a writer gone";
  const std::string longName = std::string(300, 'x') + ".jpeg";
  const std::string cut = ExtractFileName(TransferTempName(d.path, longName));
  EXPECT_EQ(cut.size(), size_t(NAME_MAX));
  EXPECT_EQ(cut.substr(cut.size() - 6), "x.jpeg");
  EXPECT_NE(ExtractFileName(TransferTempName(d.path, "a.jpg")), ExtractFileName(TransferTempName(d.path, "a.jpg")));
  const std::string made = ExtractFileName(CreateTempFile(d.path, kCopyTempPrefix));
  EXPECT_EQ(made.rfind(own, 0), 0u) << made;
  EXPECT_TRUE(IsTransferTempName(made));
}

TEST(Files, CopiesAcrossFileSystemsKeepPermissionBitsAndTimes) {
  TempDir d;
  struct stat here {}, there {};
  if (::stat(d.path.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  TempDir other{"/dev/shm/vep-perm-" + std::to_string(::getpid())};
  ASSERT_TRUE(ForceDirectories(other.path));
  // Bits the umask would take away from a new file, and a private one.
  const struct { const char* name; mode_t mode; } cases[] = {{"shared.jpg", 0662}, {"private.jpg", 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = d.path + "/" + c.name;
    writeAll(from, "bytes");
    ASSERT_EQ(::chmod(from.c_str(), c.mode), 0);
    const timespec times[2] = {{1200000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    ASSERT_TRUE(CopyFile(from, other.path + "/copy-" + c.name, true));
    ASSERT_TRUE(MoveFile(from, other.path + "/" + c.name));
    for (const std::string& placed : {other.path + "/copy-" + c.name, other.path + "/" + c.name}) {
      struct stat st {};
      ASSERT_EQ(::stat(placed.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << placed;
      EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec) << placed;
      EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec) << placed;
    }
  }
}

TEST(Files, CopyLeavesNoTemporaryAndKeepsBytes) {
  TempDir d;
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  writeAll(d.path + "/src.jpg", big);
  ForceDirectories(d.path + "/out/2008");
  EXPECT_TRUE(CopyFile(d.path + "/src.jpg", d.path + "/out/2008/dst.jpg", true));
  EXPECT_EQ(readAll(d.path + "/out/2008/dst.jpg"), big);
  std::vector<TSearchRec> entries;
  ASSERT_TRUE(ListDirectory(d.path + "/out/2008", entries));
  ASSERT_EQ(entries.size(), 1u);  // no temporary left behind
  EXPECT_FALSE(CopyFile(d.path + "/missing.jpg", d.path + "/out/x.jpg", true));
  EXPECT_FALSE(FileExists(d.path + "/out/x.jpg"));
  // A pipe or a folder in the source's place is refused at once (a pipe would block the copy for good).
  ASSERT_EQ(::mkfifo((d.path + "/pipe.jpg").c_str(), 0600), 0);
  std::string why;
  EXPECT_FALSE(CopyFile(d.path + "/pipe.jpg", d.path + "/out/p.jpg", true, &why));
  EXPECT_NE(why.find("not a regular file"), std::string::npos);
  EXPECT_FALSE(CopyFile(d.path + "/out", d.path + "/o.jpg", true));
  ASSERT_TRUE(ListDirectory(d.path + "/out", entries));
  EXPECT_EQ(entries.size(), 1u);  // only the year folder
  EXPECT_FALSE(FileExists(d.path + "/o.jpg"));
}

TEST(Files, EnumerationIsSortedAndListsOnlyFilesAndFolders) {
  TempDir d;
  for (const char* n : {"b.jpg", "A.jpg", ".hidden", "a.jpg"}) writeAll(d.path + "/" + n, "x");
  CreateDir(d.path + "/sub");
  ASSERT_EQ(::mkfifo((d.path + "/fifo").c_str(), 0600), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = d.path + "/sock";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::symlink(d.path.c_str(), (d.path + "/loop").c_str()), 0);
  ASSERT_EQ(::symlink((d.path + "/a.jpg").c_str(), (d.path + "/link.jpg").c_str()), 0);
  writeAll(d.path + "/big.jpg", std::string(5000, 'b'));
  struct stat big {};
  ASSERT_EQ(::stat((d.path + "/big.jpg").c_str(), &big), 0);
  // The walk for large trees types entries from the folder read alone; it must list the same, and
  // unexamined it leaves the files' sizes and times unknown.
  using Listing = bool (*)(const std::string&, std::vector<TSearchRec>&);
  const struct {
    const char* name;
    Listing list;
    bool examined;
  } kListings[] = {
      {"ListDirectory", [](const std::string& p, std::vector<TSearchRec>& o) { return ListDirectory(p, o); }, true},
      {"ListDirectoryEntries",
       [](const std::string& p, std::vector<TSearchRec>& o) { return ListDirectoryEntries(p, o); }, true},
      {"ListDirectoryEntries unexamined",
       [](const std::string& p, std::vector<TSearchRec>& o) { return ListDirectoryEntries(p, o, false); }, false},
  };
  for (const auto& listing : kListings) {
    SCOPED_TRACE(listing.name);
    std::vector<TSearchRec> entries;
    ASSERT_TRUE(listing.list(d.path, entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.Name);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.jpg", "a.jpg", "b.jpg", "big.jpg", "sub"}));
    EXPECT_TRUE(entries[0].Attr & faHidden);
    EXPECT_FALSE(entries[1].Attr & faDirectory);
    EXPECT_TRUE(entries[5].Attr & faDirectory);
    EXPECT_EQ(entries[4].Examined, listing.examined);
    if (listing.examined) {
      EXPECT_EQ(entries[1].Size, 1);
      EXPECT_GT(entries[1].Time, 40000.0);
      EXPECT_EQ(entries[4].Size, 5000);
      EXPECT_EQ(entries[4].AllocatedSize, int64_t(big.st_blocks) * 512);
      EXPECT_EQ(entries[4].UnixTime, int64_t(big.st_mtime));
      EXPECT_EQ(entries[4].Time, UnixToLocalDateTime(big.st_mtime));
    } else {
      EXPECT_EQ(entries[4].Size, 0);
      EXPECT_EQ(entries[4].Time, 0.0);
    }
    EXPECT_FALSE(listing.list(d.path + "/none", entries));
  }
  ::close(s);
}

TEST(Files, ForceDirectoriesAndTempFiles) {
  TempDir d;
  EXPECT_TRUE(ForceDirectories(d.path + "/x/y/z/"));
  EXPECT_TRUE(DirectoryExists(d.path + "/x/y/z"));
  writeAll(d.path + "/file", "x");
  EXPECT_FALSE(ForceDirectories(d.path + "/file/sub"));
  const std::string t = CreateTempFile(d.path, "tmp-");
  EXPECT_TRUE(FileExists(t));
  EXPECT_NE(UniqueFileName(d.path, "tmp-", ".x"), t);
  EXPECT_THROW(CreateTempFile(d.path + "/none", "t"), EFCreateError);
}

// A batch's copies take their names only at Commit, whole, and never over a file; until then only their
// temporary files exist, and a batch given up leaves nothing behind.
TEST(Files, PlacementBatchPutsCompleteCopiesInPlaceTogether) {
  TempDir d, records;
  SetPlacementRecordFolder(records.path);
  writeAll(d.path + "/a.jpg", "AAAA");
  writeAll(d.path + "/b.jpg", "BB");
  ForceDirectories(d.path + "/out");
  writeAll(d.path + "/out/taken.jpg", "T");
  auto entriesOf = [](const std::string& dir) {
    std::vector<TSearchRec> entries;
    ListDirectory(dir, entries);
    std::vector<std::string> names;
    for (const TSearchRec& e : entries) names.push_back(IsTransferTempName(e.Name) ? "(temp)" : e.Name);
    return names;
  };
  {
    TPlacementBatch batch;
    const std::string ta = batch.Copy(d.path + "/a.jpg", d.path + "/out/a.jpg");
    ASSERT_FALSE(ta.empty());
    EXPECT_TRUE(PlacementPending(ta));
    EXPECT_FALSE(PlacementPending(d.path + "/out/a.jpg"));
    EXPECT_TRUE(batch.Promised(d.path + "/out/a.jpg"));
    // A name already taken or promised is refused at once.
    TTransferFailure failure;
    EXPECT_TRUE(batch.Copy(d.path + "/b.jpg", d.path + "/out/a.jpg", true, nullptr, &failure).empty());
    EXPECT_EQ(failure.Error, EEXIST);
    EXPECT_TRUE(batch.Copy(d.path + "/b.jpg", d.path + "/out/taken.jpg", true, nullptr, &failure).empty());
    EXPECT_EQ(failure.Error, EEXIST);
    EXPECT_TRUE(batch.Copy(d.path + "/missing.jpg", d.path + "/out/m.jpg", true, nullptr, &failure).empty());
    EXPECT_EQ(failure.Error, ENOENT);
    // The copy can be worked on under its temporary name before it is put in place.
    writeAll(ta, "AAAA+turned");
    ForceDirectories(d.path + "/out/2008");
    batch.FolderCreated(d.path + "/out/2008");
    const std::string tb = batch.Copy(d.path + "/b.jpg", d.path + "/out/2008/b.jpg");
    ASSERT_FALSE(tb.empty());
    // Someone takes a promised name meanwhile: theirs stays.
    writeAll(d.path + "/out/2008/b.jpg", "theirs");
    EXPECT_EQ(entriesOf(d.path + "/out"), (std::vector<std::string>{"(temp)", "2008", "taken.jpg"}));
    EXPECT_EQ(batch.Count(), 2u);
    EXPECT_EQ(batch.Bytes(), 6);
    const std::vector<TPlacementBatch::Outcome> outcomes = batch.Commit();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].Dest, d.path + "/out/a.jpg");
    EXPECT_EQ(outcomes[0].Error, 0);
    EXPECT_EQ(outcomes[1].Error, EEXIST);
    EXPECT_FALSE(PlacementPending(ta));
    EXPECT_EQ(batch.Count(), 0u);
  }
  EXPECT_EQ(readAll(d.path + "/out/a.jpg"), "AAAA+turned");
  EXPECT_EQ(readAll(d.path + "/out/2008/b.jpg"), "theirs");
  EXPECT_EQ(entriesOf(d.path + "/out"), (std::vector<std::string>{"2008", "a.jpg", "taken.jpg"}));
  EXPECT_EQ(entriesOf(d.path + "/out/2008"), (std::vector<std::string>{"b.jpg"}));

  // Given up before Commit: the temporary files go, no name is taken.
  {
    TPlacementBatch batch;
    ASSERT_FALSE(batch.Copy(d.path + "/b.jpg", d.path + "/out/b.jpg").empty());
  }
  EXPECT_EQ(entriesOf(d.path + "/out"), (std::vector<std::string>{"2008", "a.jpg", "taken.jpg"}));
  // Without a batch nothing is pending.
  EXPECT_FALSE(PlacementPending(d.path + "/out/a.jpg"));

  // Rewrites of files in place: each file keeps its bytes until Commit puts its complete replacement
  // there; a forgotten rewrite changes nothing, and a file removed meanwhile is not brought back.
  for (const char* name : {"r1.jpg", "r2.jpg", "r3.jpg"}) writeAll(d.path + "/" + name, name);
  {
    TPlacementBatch batch;
    const std::string t1 = batch.Rewrite(d.path + "/r1.jpg"), t2 = batch.Rewrite(d.path + "/r2.jpg"),
                      t3 = batch.Rewrite(d.path + "/r3.jpg");
    ASSERT_FALSE(t1.empty() || t2.empty() || t3.empty());
    EXPECT_EQ(ExtractFilePath(t1), ExtractFilePath(d.path + "/r1.jpg"));
    EXPECT_TRUE(PlacementPending(t1));
    EXPECT_EQ(readAll(t1), "r1.jpg");
    writeAll(t1, "r1.jpg turned");
    EXPECT_EQ(readAll(d.path + "/r1.jpg"), "r1.jpg");
    batch.Forget(t2);
    EXPECT_FALSE(PlacementPending(t2));
    EXPECT_FALSE(FileExists(t2));
    EXPECT_EQ(batch.Count(), 2u);
    EXPECT_EQ(batch.Bytes(), 12);
    ::unlink((d.path + "/r3.jpg").c_str());
    TTransferFailure failure;
    EXPECT_TRUE(batch.Rewrite(d.path + "/missing.jpg", nullptr, &failure).empty());
    EXPECT_EQ(failure.Error, ENOENT);
    const std::vector<TPlacementBatch::Outcome> outcomes = batch.Commit();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].Dest, d.path + "/r1.jpg");
    EXPECT_EQ(outcomes[0].Error, 0);
    EXPECT_EQ(outcomes[1].Error, ENOENT);
  }
  EXPECT_EQ(readAll(d.path + "/r1.jpg"), "r1.jpg turned");
  EXPECT_EQ(readAll(d.path + "/r2.jpg"), "r2.jpg");
  EXPECT_FALSE(FileExists(d.path + "/r3.jpg"));
  EXPECT_EQ(entriesOf(d.path), (std::vector<std::string>{"a.jpg", "b.jpg", "out", "r1.jpg", "r2.jpg"}));
  EXPECT_EQ(entriesOf(records.path), std::vector<std::string>{});
  SetPlacementRecordFolder("");
}

// A group of a batch takes its names together or not at all: when one file of it cannot take its name,
// the copies, moves and renames placed before it are taken back and a rewrite, which goes last, is not
// done; files outside the group are placed as usual. The others say which file held them back.
TEST(Files, APlacementGroupIsPlacedWholeOrNotAtAll) {
  for (const char* failing : {"", "out/b.nef", "r.xmp", "out/s.xmp"}) {
    SCOPED_TRACE(failing);
    TempDir d;
    SetPlacementRecordFolder(d.path + "/records");
    for (const char* name : {"a.jpg", "b.nef", "r.xmp", "s.xmp", "c.jpg"}) writeAll(d.path + "/" + name, name);
    ForceDirectories(d.path + "/out");
    const std::string failAt = *failing ? d.path + "/" + failing : "";
    const vep::test::PlacementFails fails(failAt, ENOSPC);
    std::vector<TPlacementBatch::Outcome> outcomes;
    {
      TPlacementBatch batch;
      batch.BeginGroup();
      const std::string rewrite = batch.Rewrite(d.path + "/r.xmp");
      ASSERT_FALSE(batch.Copy(d.path + "/a.jpg", d.path + "/out/a.jpg").empty());
      // A rename copies nothing: there is nothing to work on before Commit.
      EXPECT_EQ(batch.Rename(d.path + "/s.xmp", d.path + "/out/s.xmp"), d.path + "/s.xmp");
      EXPECT_EQ(batch.Bytes(), 10);
      ASSERT_FALSE(batch.Move(d.path + "/b.nef", d.path + "/out/b.nef").empty());
      batch.EndGroup();
      ASSERT_FALSE(batch.Copy(d.path + "/c.jpg", d.path + "/out/c.jpg").empty());
      writeAll(rewrite, "r.xmp rewritten");
      outcomes = batch.Commit();
    }
    SetPlacementRecordFolder("");
    ASSERT_EQ(outcomes.size(), 5u);
    EXPECT_EQ(outcomes[4].Error, 0) << "outside the group";
    EXPECT_EQ(readAll(d.path + "/out/c.jpg"), "c.jpg");
    if (!*failing) {
      for (const auto& o : outcomes) EXPECT_EQ(o.Error, 0) << o.Dest;
      EXPECT_EQ(readAll(d.path + "/r.xmp"), "r.xmp rewritten");
      EXPECT_EQ(readAll(d.path + "/out/a.jpg"), "a.jpg");
      EXPECT_EQ(readAll(d.path + "/out/b.nef"), "b.nef");
      EXPECT_EQ(readAll(d.path + "/out/s.xmp"), "s.xmp");
      EXPECT_FALSE(FileExists(d.path + "/b.nef"));
      EXPECT_FALSE(FileExists(d.path + "/s.xmp"));
      continue;
    }
    const std::string refused = std::string(failing) == "r.xmp" ? d.path + "/r.xmp"
                                : std::string(failing) == "out/s.xmp" ? d.path + "/s.xmp"
                                                                       : d.path + "/b.nef";
    for (size_t i = 0; i < 4; ++i) {
      const bool self = outcomes[i].Dest == failAt;
      EXPECT_EQ(outcomes[i].Error, self ? ENOSPC : kHeldBackError) << outcomes[i].Dest;
      if (!self) {
        EXPECT_EQ(outcomes[i].HeldBy, refused) << outcomes[i].Dest;
      }
    }
    // Everything as it was, and nothing beside it.
    for (const char* name : {"r.xmp", "a.jpg", "b.nef", "s.xmp"}) EXPECT_EQ(readAll(d.path + "/" + name), name);
    std::vector<TSearchRec> entries;
    ListDirectory(d.path + "/out", entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "c.jpg");
    ListDirectory(d.path + "/records", entries);
    EXPECT_TRUE(entries.empty()) << "the record goes with the batch";
  }
}

// A folder a batch made stays only with a file in it: one no file went into (its group held back, or the
// batch given up) goes again with the batch, the deepest first and its parent made with it too; one
// holding anything stays. A kill at any moment leaves the folders in the batch's list or record, and the
// next start removes those that are empty then.
TEST(Files, AFolderABatchMadeStaysOnlyWithAFileInIt) {
  TempDir d;
  SetPlacementRecordFolder(d.path + "/records");
  for (const char* name : {"a.jpg", "b.nef", "c.xmp"}) writeAll(d.path + "/" + name, name);
  int err = 0;
  {
    const vep::test::PlacementFails full(d.path + "/out/2020/b.nef", ENOSPC);
    TPlacementBatch batch;
    ASSERT_TRUE(batch.MakeFolder(d.path + "/out", err));
    ASSERT_TRUE(batch.MakeFolder(d.path + "/out/2020/", err));
    ASSERT_TRUE(batch.MakeFolder(d.path + "/kept", err));
    batch.BeginGroup();
    ASSERT_FALSE(batch.Copy(d.path + "/a.jpg", d.path + "/out/2020/a.jpg").empty());
    ASSERT_FALSE(batch.Copy(d.path + "/b.nef", d.path + "/out/2020/b.nef").empty());
    batch.EndGroup();
    ASSERT_FALSE(batch.Copy(d.path + "/c.xmp", d.path + "/kept/c.xmp").empty());
    const std::vector<TPlacementBatch::Outcome> outcomes = batch.Commit();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].Error, kHeldBackError);
    EXPECT_EQ(outcomes[2].Error, 0);
    EXPECT_EQ(batch.FoldersRemoved(), (std::vector<std::string>{d.path + "/out/2020", d.path + "/out"}));
  }
  EXPECT_FALSE(DirectoryExists(d.path + "/out"));
  EXPECT_EQ(readAll(d.path + "/kept/c.xmp"), "c.xmp");
  {
    // Given up with a copy pending; a folder someone else put a file into meanwhile is theirs to keep.
    TPlacementBatch batch;
    ASSERT_TRUE(batch.MakeFolder(d.path + "/given", err));
    ASSERT_TRUE(batch.MakeFolder(d.path + "/theirs", err));
    ASSERT_FALSE(batch.Copy(d.path + "/a.jpg", d.path + "/given/a.jpg").empty());
    writeAll(d.path + "/theirs/mine.jpg", "mine");
    // A folder that is there already is not the batch's; a file in a folder's place is no folder.
    EXPECT_TRUE(batch.MakeFolder(d.path + "/kept", err));
    writeAll(d.path + "/plain", "x");
    EXPECT_FALSE(batch.MakeFolder(d.path + "/plain", err));
    EXPECT_EQ(err, ENOTDIR);
  }
  EXPECT_FALSE(DirectoryExists(d.path + "/given"));
  EXPECT_EQ(readAll(d.path + "/theirs/mine.jpg"), "mine");
  EXPECT_EQ(readAll(d.path + "/kept/c.xmp"), "c.xmp");

  // Killed at each step in turn (the folders made, the copies under way, flushed, recorded, placed one by
  // one, the move's source removed), then the next start.
  std::vector<TSearchRec> entries;
  bool sawRemoved = false, sawKept = false;
  for (int at = 1;; ++at) {
    SCOPED_TRACE("killed at step " + std::to_string(at));
    TempDir k;
    SetPlacementRecordFolder(k.path + "/records");
    for (const char* name : {"a.jpg", "b.nef", "c.xmp"}) writeAll(k.path + "/" + name, name);
    const pid_t child = ::fork();
    if (child == 0) {
      static int countdown;
      countdown = at;
      SetPlacementHook([](TPlacementStep step, const std::string&) {
        if (step != TPlacementStep::Repairing && --countdown == 0) ::raise(SIGKILL);
        return 0;
      });
      TPlacementBatch batch;
      int e = 0;
      if (!batch.MakeFolder(k.path + "/out", e) || !batch.MakeFolder(k.path + "/out/2020", e)) std::_Exit(2);
      batch.BeginGroup();
      batch.Copy(k.path + "/a.jpg", k.path + "/out/2020/a.jpg");
      batch.Move(k.path + "/b.nef", k.path + "/out/2020/b.nef");
      batch.Rename(k.path + "/c.xmp", k.path + "/out/2020/c.xmp");
      batch.EndGroup();
      batch.Commit();
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!WIFSIGNALED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_GT(at, 8);
      break;
    }
    int removed = 0;
    for (const TPlacementRepair& r : RecoverPlacements()) {
      if (r.What != TPlacementRepair::Done::FolderRemoved) continue;
      EXPECT_TRUE(r.Path == k.path + "/out/2020/" || r.Path == k.path + "/out/") << r.Path;
      ++removed;
    }
    const bool out = DirectoryExists(k.path + "/out");
    if (out) {
      ASSERT_TRUE(ListDirectory(k.path + "/out/2020", entries));
      EXPECT_EQ(entries.size(), 3u) << "the shot whole, and nothing beside it";
      for (const TSearchRec& e : entries) EXPECT_FALSE(IsTransferTempName(e.Name)) << e.Name;
    } else {
      EXPECT_EQ(removed, at == 1 ? 1 : 2) << "the year folder, and the one made with it";
      for (const char* name : {"a.jpg", "b.nef", "c.xmp"}) EXPECT_EQ(readAll(k.path + "/" + name), name);
    }
    (out ? sawKept : sawRemoved) = true;
    ASSERT_TRUE(ListDirectory(k.path + "/records", entries));
    EXPECT_TRUE(entries.empty());
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(sawRemoved && sawKept);
  SetPlacementRecordFolder("");
}
