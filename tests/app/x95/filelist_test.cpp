/*
 * Scans a small real folder tree with TFileList and checks both results of a scan: the flat list
 * of files and the tree of TDirEntry nodes with their counts. A list gets its root, file mask and
 * attribute mask when it is built; ProgressLabel and ExamineFiles are set before Scan, which
 * returns the root's node. The tests differ in recursion, masks and whether files are examined,
 * and share the tree built by makeTree, so a change to that tree changes the expected numbers in
 * several of them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/X95.h"
#include "tests/app/apptest.h"

using apptest::ScratchDir;
using apptest::writeFile;

namespace {
// Cuts the root's length from the front of each full name. The root has to end in a slash for
// this: with root "/t/", "/t/sub/1.jpg" becomes "sub/1.jpg".
std::vector<std::string> relativeNames(const TFileList& list, const std::string& root) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.GetItem(i)->GetFullName().substr(root.size()));
  return out;
}

// root: b.jpg a.jpg .hidden.jpg; sub/: five files; sub/deep/: one file; empty/: nothing.
void makeTree(const ScratchDir& dir) {
  // The sizes 2, 1 and 3 add up to the root's expected total of 6; the five files in sub have 5
  // bytes each and give 25.
  writeFile(dir / "b.jpg", "bb");
  writeFile(dir / "a.jpg", "a");
  writeFile(dir / ".hidden.jpg", "hhh");
  for (const char* n : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}) writeFile(dir / ("sub/" + std::string(n)), "12345");
  writeFile(dir / "sub/deep/x.jpg", "x");
  ::mkdir((dir / "empty").c_str(), 0755);
}
}  // namespace

TEST(X95FileList, RecursiveScanListsFolderByFolder) {
  ScratchDir dir("tree");
  makeTree(dir);
  TFileList list(dir.path(), "*.*", 511);
  std::vector<std::string> folders;
  // Called with the path of each folder entered; the root itself becomes an empty string once its
  // prefix is cut.
  list.ProgressLabel = [&](const std::string& p) { folders.push_back(p.substr(dir.path().size())); };
  TDirEntry* root = list.Scan(true);
  EXPECT_EQ(relativeNames(list, dir.path()),
            (std::vector<std::string>{".hidden.jpg", "a.jpg", "b.jpg", "sub/1.jpg", "sub/2.jpg", "sub/3.jpg",
                                      "sub/4.jpg", "sub/5.jpg", "sub/deep/x.jpg"}));
  EXPECT_EQ(folders, (std::vector<std::string>{"", "empty/", "sub/", "sub/deep/"}));
  EXPECT_EQ(root->FileCount, 3);
  // A node counts its direct sub-folders only, here empty and sub. The 4 from Dirs() below covers
  // the whole scan: root, empty, sub and sub/deep.
  EXPECT_EQ(root->DirCount, 2);
  EXPECT_EQ(root->TotalSize, 6);
  // An assertion, because SubDir(1) below needs a second child. Children come in name order, so 0
  // is empty and 1 is sub.
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->SubDir(1)->FileCount, 5);
  EXPECT_EQ(root->SubDir(1)->TotalSize, 25);
  EXPECT_EQ(root->SubDir(1)->Parent, root);
  EXPECT_EQ(list.Dirs().Count(), 4);
  const TFileEntry* first = list.GetItem(0);
  EXPECT_EQ(first->Folder, dir.path());
  EXPECT_EQ(first->GetExtension(), ".jpg");
  EXPECT_EQ(first->Owner, &list);
  EXPECT_EQ(first->DirEntry, root);
}

TEST(X95FileList, WithoutRecursionSubfoldersAreOnlyCounted) {
  ScratchDir dir("flat");
  makeTree(dir);
  // A root without its trailing delimiter gets one.
  std::string rootText = dir.path();
  // The path ends in a slash, so this removes just the delimiter.
  rootText.pop_back();
  TFileList list(rootText, "*.*", 511);
  EXPECT_EQ(list.Root(), dir.path());
  TDirEntry* root = list.Scan(false);
  EXPECT_EQ(relativeNames(list, dir.path()), (std::vector<std::string>{".hidden.jpg", "a.jpg", "b.jpg"}));
  ASSERT_EQ(root->Count(), 2);
  const TDirEntry* sub = root->SubDir(1);
  EXPECT_EQ(sub->Path, dir / "sub/");
  EXPECT_EQ(sub->FileCount, 5);
  EXPECT_EQ(sub->DirCount, 1);
  EXPECT_EQ(sub->Count(), 0) << "the sub-folder's own sub-folders are not entered";
  // Root, empty and sub have nodes; sub/deep is counted in sub's DirCount but gets none.
  EXPECT_EQ(list.Dirs().Count(), 3);

  // An empty folder's newest date is the time of the scan.
  const TDirEntry* empty = root->SubDir(0);
  EXPECT_EQ(empty->FileCount, 0);
  // A TDateTime counts in days, so 1.0 / 24 allows one hour.
  EXPECT_LT(Now() - empty->NewestDateTime, 1.0 / 24);
}

TEST(X95FileList, AttributeMaskAndFileMask) {
  ScratchDir dir("masks");
  makeTree(dir);
  TFileList plain(dir.path(), "*.*", faAnyFile & ~faHidden);
  plain.Scan(false);
  EXPECT_EQ(relativeNames(plain, dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  // The file mask filters files in every folder of the recursive scan, and only b.jpg in the root
  // fits it.
  TFileList masked(dir.path(), "b*", 511);
  masked.Scan(true);
  EXPECT_EQ(relativeNames(masked, dir.path()), (std::vector<std::string>{"b.jpg"}));
  TFileList missing(dir / "nothing-here", "*.*", 511);
  // A root that does not exist still yields a node, with zero counts, so callers get no null here.
  EXPECT_EQ(missing.Scan(true)->FileCount, 0);
  EXPECT_EQ(missing.Count(), 0);
}

TEST(X95FileList, UnexaminedFilesAreListedAndCountedAlike) {
  ScratchDir dir("unexamined");
  makeTree(dir);
  TFileList examined(dir.path(), "*.*", 511), listed(dir.path(), "*.*", 511);
  // Has to be set before Scan. Names and counts stay the same, but sizes remain 0 and each entry
  // is marked as not examined.
  listed.ExamineFiles = false;
  TDirEntry* a = examined.Scan(true);
  TDirEntry* b = listed.Scan(true);
  EXPECT_EQ(relativeNames(listed, dir.path()), relativeNames(examined, dir.path()));
  EXPECT_EQ(b->FileCount, a->FileCount);
  EXPECT_EQ(b->DirCount, a->DirCount);
  EXPECT_EQ(b->SubDir(1)->FileCount, 5);
  EXPECT_EQ(b->TotalSize, 0);
  for (int i = 0; i < listed.Count(); ++i) {
    SCOPED_TRACE(listed.GetItem(i)->Name);
    EXPECT_TRUE(examined.GetItem(i)->Examined);
    EXPECT_FALSE(listed.GetItem(i)->Examined);
    EXPECT_EQ(listed.GetItem(i)->Size, 0);
  }
}
