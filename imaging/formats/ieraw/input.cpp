// The input side shared by every parser and loader: buffered reads in the
// file's byte order, the bit reader, the Huffman trees and the failure slot.
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "imaging/formats/ieraw/internal.h"

namespace ie::detail::raw {

VEP_FORMAT_FAILURE_SLOT()

Input::Input(TStream& source, int32_t bufferSize) : source_(source), buffer_(size_t(bufferSize)) {
  size_ = source.Size();
  if (size_ < 0) size_ = 0;
}

int Input::slowGetc() {
  if (pos_ >= size_) return -1;
  source_.Seek(pos_, soBeginning);
  const int64_t got = source_.Read(buffer_.data(), int64_t(buffer_.size()));
  bufStart_ = pos_;
  bufLen_ = got > 0 ? got : 0;
  if (bufLen_ == 0) return -1;
  ++pos_;
  return buffer_[0];
}

int64_t Input::read(void* dest, int64_t count) {
  auto* out = static_cast<uint8_t*>(dest);
  int64_t done = 0;
  while (done < count) {
    const int64_t at = pos_ - bufStart_;
    if (at >= 0 && at < bufLen_) {
      const int64_t n = std::min(count - done, bufLen_ - at);
      std::memcpy(out + done, buffer_.data() + at, size_t(n));
      done += n;
      pos_ += n;
      continue;
    }
    if (pos_ >= size_) break;
    if (count - done >= int64_t(buffer_.size())) {
      // Large reads go straight to the destination.
      source_.Seek(pos_, soBeginning);
      const int64_t got = source_.Read(out + done, std::min(count - done, size_ - pos_));
      if (got <= 0) break;
      done += got;
      pos_ += got;
      continue;
    }
    if (slowGetc() < 0) break;
    --pos_;
  }
  if (done < count) std::memset(out + done, 0, size_t(count - done));
  return done;
}

}  // namespace ie::detail::raw

using namespace ie::detail::raw;

// Values in the file's order: taken as little-endian, swapped unless "II".
uint16_t IERawSwap2(const TIERawContext& Context, const uint8_t* Bytes) {
  return IECondSwap16(uint16_t(Bytes[0] | (Bytes[1] << 8)), Context.Order != 0x4949);
}

int32_t IERawSwap4(const TIERawContext& Context, const uint8_t* Bytes) {
  const uint32_t little =
      uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
  return int32_t(IECondSwap32(little, Context.Order != 0x4949));
}

uint16_t IERawGet2(TIERawContext& Context) {
  uint8_t b[2];
  Context.Stream->read(b, 2);
  return IERawSwap2(Context, b);
}

int32_t IERawGet4(TIERawContext& Context) {
  uint8_t b[4];
  Context.Stream->read(b, 4);
  return IERawSwap4(Context, b);
}

void IERawOutOfMemory(const char* Where) { throw Exception(std::string(": Out of memory in ") + Where); }
void IERawOutOfMemory(const void* Pointer, const char* Where) {
  if (!Pointer) IERawOutOfMemory(Where);
}

void IERawInitDecoder(TIERawContext& Context) {
  for (Node& n : Context.Nodes) n = Node{};
  Context.FreeNode = 0;
}

namespace {

int32_t newNode(TIERawContext& c) {
  if (c.FreeNode >= kNodePool) throw Exception(": decoder table overflow");
  c.Nodes[c.FreeNode] = Node{};
  return c.FreeNode++;
}

// A node at a depth below the length of the next code gets two children;
// otherwise it takes the next symbol. Symbols come only from inside the
// source: a table that promises more than it holds gives leaves of 0.
void buildNode(TIERawContext& c, std::span<const uint8_t> src, int32_t node, int level, int& leaf) {
  int sum = 0, next = 0;
  while (sum <= leaf && next < 16) sum += next < int(src.size()) ? src[size_t(next)] : 0, ++next;
  if (sum <= leaf) return;  // every code used: a dead end
  if (level < next) {
    const int32_t b0 = newNode(c);
    c.Nodes[node].branch[0] = int16_t(b0);
    buildNode(c, src, b0, level + 1, leaf);
    const int32_t b1 = newNode(c);
    c.Nodes[node].branch[1] = int16_t(b1);
    buildNode(c, src, b1, level + 1, leaf);
  } else {
    const size_t at = size_t(16 + leaf);
    c.Nodes[node].leaf = at < src.size() ? src[at] : 0;
    ++leaf;
  }
}

}  // namespace

int32_t IERawMakeDecoder(TIERawContext& Context, std::span<const uint8_t> Source, size_t* Used) {
  const int32_t root = newNode(Context);
  int leaf = 0;
  buildNode(Context, Source, root, 0, leaf);
  if (Used) *Used = std::min(Source.size(), size_t(16 + leaf));
  return root;
}

void IERawRowProgress(TIERawContext& Context, int32_t Row, int32_t Rows) {
  if (!Context.Progress.Progress) return;
  const double per = Rows > 0 ? 100.0 / Rows / 2 : 0;
  Context.Progress.Progress(Context.Progress.Sender, int32_t(Row * per));
}

TIERawFastTree IERawMakeFastTree(const TIERawContext& Context, int32_t Root) {
  TIERawFastTree t;
  t.root = Root;
  if (Root < 0) return t;
  t.table.resize(1024);
  for (uint32_t prefix = 0; prefix < 1024; ++prefix) {
    int32_t node = Root;
    int length = 0;
    while (length < 10 && Context.Nodes[node].branch[0] >= 0)
      node = Context.Nodes[node].branch[(prefix >> (9 - length++)) & 1];
    if (Context.Nodes[node].branch[0] < 0)
      t.table[prefix] = 0x80000000u | uint32_t(length) << 16 | (uint32_t(Context.Nodes[node].leaf) & 0xFFFF);
    else
      t.table[prefix] = uint32_t(node);
  }
  return t;
}
