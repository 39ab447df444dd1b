#pragma once
// The first bytes and the status of many files, read together. A folder scan reads a few kilobytes
// of each of thousands of files; where the kernel offers a submission queue (io_uring) the open,
// read and close of a whole batch cost one system call instead of three per file (the status stays
// one call per file), and the reads of files not in the page cache go to the disk together. Files are
// looked up from their folder, opened once a batch, rather than through their whole paths. A reader
// that learns from a file's first bytes which others it needs (where a picture's metadata lies) has
// them read in further rounds of the batch, each file still open from the first.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

// Bytes of a file, by their offset and count.
struct FileRange {
  uint64_t Offset = 0, Size = 0;
};

struct FileHead {
  int Error = 0;         // errno of the status look-up, the open or the read; 0 when the head was read
  bool Regular = false;  // a regular file (only those are opened and read)
  // Which file the status look-up found, its size and times. The look-up comes before the read, so a
  // file changed after it no longer agrees with it.
  TFileIdentity Identity;
  std::span<const uint8_t> Bytes;  // the first bytes: all of a smaller file, else HeadSize of them
  // Further bytes its reader asked for, each run by its offset in the file, in the order read; a run
  // that came short (the file ended) holds what was there.
  struct Piece {
    uint64_t Offset = 0;
    std::span<const uint8_t> Bytes;
  };
  std::vector<Piece> Pieces;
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
  // The bytes of the file at Index its reader needs beyond those read so far (Head), put in More
  // (empty when called); asked of regular files read without error. What is asked and not held yet,
  // within the size the file's status gave, is read in a further round of the batch, and the reader
  // asked again, until it asks for nothing new or a round reads nothing.
  using Wanted = std::function<void(size_t Index, const FileHead& Head, std::vector<FileRange>& More)>;
  // The heads of the first BatchSize paths, in their order; they hold until the next call. Without
  // More, HeadSize bytes of each. A read that fails after the first leaves the head as it was.
  // Through the kernel's queue the files stay open in its slots (no descriptors of the process) until
  // the next call closes them, or the reader's end.
  const std::vector<FileHead>& Read(const std::vector<std::string>& Paths, const Wanted& More = {});

  struct Place;  // a path as its folder's descriptor and its name there

 private:
  struct Queue;
  // Reads the file of Index the ordinary way: open, status, its first bytes, what More asks, close.
  void readPlain(size_t Index, const Place& At, const Wanted& More);
  // What the reader of the file of Index asks for and the head does not hold, within the file, in
  // file order and apart (into ranges_); none when there is no reader or nothing new.
  void nextReads(size_t Index, const Wanted& More);
  // Room for Size bytes of a batch's further reads, until the next batch.
  uint8_t* take(size_t Size);
  // Buffers the kernel may still write to, when the queue failed midway, are never freed.
  static void abandon(uint8_t* Buffer);

  size_t headSize_, batchSize_;
  uint8_t* buffers_ = nullptr;  // BatchSize buffers of HeadSize bytes
  // The further reads' room: blocks kept from batch to batch, used from the first again by each.
  std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> blocks_;
  size_t block_ = 0, blockUsed_ = 0;
  std::vector<FileHead> heads_;
  std::vector<FileRange> ranges_;  // what a reader asks for, then what is read of it
  std::vector<Place> places_;      // the batch's paths
  std::vector<char> open_;         // which files of the batch are open in the queue's slots
  std::unique_ptr<Queue> queue_;
};
