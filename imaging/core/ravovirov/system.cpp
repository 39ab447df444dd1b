// Files and folders, temporary names, URL kinds, system probes and memory blocks.
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/io/varadivio.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace ie::detail {
namespace {

bool statPath(const std::string& name, struct stat& st) {
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

// Blocks of IEBlockAlloc keep their origin in the byte just before the address
// handed out. The header is a full alignment unit so that the address stays
// aligned for any type (a one-byte header would misalign every pixel row).
constexpr size_t kBlockHeader = alignof(std::max_align_t);
constexpr uint8_t kFromHeap = 0, kFromGlobal = 1;
constexpr int64_t kHeapLimit = 1048576;

// No single block beyond this can be had on the machines we run on; larger
// requests (usually sizes read from damaged files) fail without asking.
constexpr int64_t kMaxBlockBytes = int64_t(1) << 39;

}  // namespace
}  // namespace ie::detail

using namespace ie::detail;

bool IEFileExists(const std::string& Name) {
  if (IEUseSystemFileExists) return FileExists(Name);
  struct stat st;
  return statPath(Name, st) && !S_ISDIR(st.st_mode);
}

bool IEFileExistsW(const std::string& Name) { return IEFileExists(Name); }

bool IEDirectoryExists(const std::string& Name) {
  struct stat st;
  return statPath(Name, st) && S_ISDIR(st.st_mode);
}

void IEForceDirectories(const std::string& Dir) {
  if (Dir.empty()) throw Exception("Cannot Create Directory");
  std::string dir = Dir;
  if (dir.back() == '/') dir.pop_back();
  // An empty remainder is the root folder.
  if (dir.empty() || IEDirectoryExists(dir)) return;
  std::string parent = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/') + 1);
  if (parent != dir) {
    IEForceDirectories(parent);
    CreateDir(dir);
  }
}

std::string IEUniqueTempFileName(const std::string& Prefix, const std::string& Folder) {
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int32_t> draw(0, 2147483646);
  std::string name;
  do {
    name = Folder + Prefix + "-" + IEIntToHexA(draw(rng), 8) + ".tmp";
  } while (IEFileExists(name));
  return name;
}

int32_t IEGetURLTypeA(const std::string& URL) {
  static constexpr struct {
    const char* scheme;
    int32_t type;
  } kSchemes[] = {{"http://", 1}, {"https://", 2}, {"ftp://", 3}};
  for (const auto& row : kSchemes)
    if (StartsText(row.scheme, URL)) return row.type;
  return 0;
}

int32_t IEGetURLTypeW(const std::string& URL) { return IEGetURLTypeA(URL); }

bool IEIsRemoteSession() { return false; }

bool IEHasMMX() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

uint8_t IEGetWindowsVersion() { return 0; }

void* IEGlobalAllocZero(int64_t Size) {
  if (Size < 0 || Size > kMaxBlockBytes) return nullptr;
  return std::calloc(Size == 0 ? 1 : size_t(Size), 1);
}

void IEGlobalFreeNil(void*& H) {
  std::free(H);
  H = nullptr;
}

void* IEBlockAlloc(int64_t Size) {
  if (Size < 0 || Size > kMaxBlockBytes - int64_t(kBlockHeader)) return nullptr;
  uint8_t* block = nullptr;
  uint8_t tag = kFromHeap;
  if (Size < kHeapLimit) block = static_cast<uint8_t*>(std::malloc(size_t(Size) + kBlockHeader));
  if (block == nullptr) {
    block = static_cast<uint8_t*>(IEGlobalAllocZero(Size + int64_t(kBlockHeader)));
    if (block == nullptr) return nullptr;
    tag = kFromGlobal;
  }
  block[kBlockHeader - 1] = tag;
  return block + kBlockHeader;
}

void IEBlockFree(void*& P) {
  if (P == nullptr) return;
  uint8_t* block = static_cast<uint8_t*>(P) - kBlockHeader;
  void* start = block;
  if (block[kBlockHeader - 1] == kFromGlobal)
    IEGlobalFreeNil(start);
  else
    std::free(start);
  P = nullptr;
}

void IETryGetMem(void*& P, int64_t Size) {
  P = nullptr;
  if (Size < 0 || Size > kMaxBlockBytes) return;
  P = std::malloc(Size == 0 ? 1 : size_t(Size));
}
