// Owning lists of X95 and the folder-tree scan behind them.
#include <algorithm>
#include <string>
#include <vector>

#include "app/X95.h"
#include "platform/memoryreuse.h"

TXList::~TXList() { Clear(); }

void TXList::Clear() {
  std::vector<void*>& items = Items();
  while (!items.empty()) {
    auto* item = static_cast<TObject*>(items.back());
    items.pop_back();
    delete item;
  }
}

TDirEntry::TDirEntry(const std::string& Path_, TDirEntry* Parent_) : Path(Path_), Parent(Parent_) {}

void TDirEntry::SetStatistics(int64_t NewestTime_, int FileCount_, int DirCount_, int64_t TotalSize_,
                              int64_t TotalCompressedSize_) {
  NewestTime = NewestTime_;
  NewestDateTime = NewestTime_ == 0 ? Now() : UnixToLocalDateTime(time_t(NewestTime_));
  FileCount = FileCount_;
  DirCount = DirCount_;
  TotalSize = TotalSize_;
  TotalCompressedSize = TotalCompressedSize_;
}

TFileEntry::TFileEntry(const std::string& Folder_, TDirEntry* DirEntry_, TFileList* Owner_,
                       const TSearchRec& Rec)
    : Folder(Folder_),
      Name(Rec.Name),
      Time(Rec.UnixTime),
      DateTime(Rec.Time),
      Attr(Rec.Attr),
      Size(Rec.Size),
      // The enumeration already knows the allocated size; asking the file system again would only race.
      CompressedSize(Rec.AllocatedSize),
      Owner(Owner_),
      DirEntry(DirEntry_),
      Examined(Rec.Examined) {}

std::string TFileEntry::GetExtension() const { return ExtractFileExt(Name); }

TFileList::TFileList(const std::string& Root, const std::string& FileMask, int AttrMask)
    : root_(AddBackslash(Root)), fileMask_(FileMask), attrMask_(AttrMask) {}

TFileList::~TFileList() {
  dirs_.Clear();
  Clear();
}

TDirEntry* TFileList::Scan(bool Recurse) {
  recurse_ = Recurse;
  return ScanDirectory(root_, nullptr);
}

bool TFileList::wanted(const TSearchRec& rec, bool directory) const {
  if (((rec.Attr & faDirectory) != 0) != directory) return false;
  // As with the Windows search: ordinary files always come, hidden or system ones only when asked.
  const int special = rec.Attr & (faHidden | faSysFile | faDirectory | faVolumeID);
  if ((special & ~attrMask_) != 0) return false;
  return directory || MatchesMask(rec.Name, fileMask_);
}

TDirEntry* TFileList::ScanDirectory(const std::string& Path, TDirEntry* Parent) {
  auto* entry = new TDirEntry(Path, Parent);
  dirs_.AddObject(entry);
  if (ProgressLabel) {
    ProgressLabel(Path);
    if (PumpMessages && ProcessMessages) ProcessMessages();
  }
  if (dirCallback_) dirCallback_(entry);

  const bool keepFiles = recurse_ || Parent == nullptr;
  std::vector<TSearchRec> found;
  // One read of the folder gives its files and sub-folders; only the files are examined.
  if (!ListDirectoryEntries(Path, found, ExamineFiles)) found.clear();  // an unreadable folder contributes nothing

  int64_t newest = 0, total = 0, compressed = 0;
  int files = 0, dirs = 0;
  // Room, with its pages, for the entries about to be made (and their names, when longer than a
  // string holds in itself).
  if (keepFiles) vep::detail::prepareHeap(found.size() * (sizeof(TFileEntry) + 32));
  for (const TSearchRec& rec : found) {
    if (!wanted(rec, false)) continue;
    auto* file = new TFileEntry(Path, entry, this, rec);
    total += file->Size;
    compressed += file->CompressedSize;
    newest = std::max(newest, file->Time);
    ++files;
    if (keepFiles)
      AddObject(file);
    else
      delete file;
  }
  for (const TSearchRec& rec : found) {
    if (!wanted(rec, true)) continue;
    ++dirs;
    if (keepFiles) entry->Add(ScanDirectory(Path + rec.Name + PathDelim, entry));
  }
  entry->SetStatistics(newest, files, dirs, total, compressed);
  return entry;
}
