#pragma once
// The first bytes and the status of many files, read together. A folder scan reads a few kilobytes
// of each of thousands of files; where the kernel offers a submission queue (io_uring) the open,
// read and close of a whole batch cost one system call instead of three per file (the status stays
// one call per file), and the reads of files not in the page cache go to the disk together. Files are
// looked up from their folder, opened once a batch, rather than through their whole paths.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

struct FileHead {
  int Error = 0;         // errno of the status look-up, the open or the read; 0 when the head was read
  bool Regular = false;  // a regular file (only those are opened and read)
  // Which file the status look-up found, its size and times. The look-up comes before the read, so a
  // file changed after it no longer agrees with it.
  TFileIdentity Identity;
  std::span<const uint8_t> Bytes;  // the first bytes: all of a smaller file, else HeadSize of them
};

class FileHeadReader {
 public:
  // At most BatchSize files per Read, HeadSize bytes of each. UseQueue false reads file by file.
  FileHeadReader(size_t HeadSize, size_t BatchSize, bool UseQueue = true);
  ~FileHeadReader();
  FileHeadReader(const FileHeadReader&) = delete;
  FileHeadReader& operator=(const FileHeadReader&) = delete;

  size_t HeadSize() const { return headSize_; }
  size_t BatchSize() const { return batchSize_; }
  // Whether the batches go through the kernel's queue (false where it is missing or refused).
  bool Queued() const;
  // The heads of the first BatchSize paths, in their order; they hold until the next call.
  const std::vector<FileHead>& Read(const std::vector<std::string>& Paths);

  struct Place;  // a path as its folder's descriptor and its name there

 private:
  struct Queue;
  size_t headSize_, batchSize_;
  uint8_t* buffers_ = nullptr;  // BatchSize buffers of HeadSize bytes
  std::vector<FileHead> heads_;
  std::vector<Place> places_;  // the batch's paths
  std::unique_ptr<Queue> queue_;
};
