// vep-bench metadata DIR [--list]: reads the metadata of every picture under DIR the way a folder scan
// does (one TimgData per file, header bytes only) and reports the rate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "metadata/exifdata.h"
#include "platform/sysutils.h"

namespace {

bool isPicture(const std::filesystem::path& p) {
  const std::string ext = LowerCase(p.extension().string());
  for (const char* e : {".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".nef"})
    if (ext == e) return true;
  return false;
}

// Tabs and line breaks inside a field would break the columns.
std::string field(std::string s) {
  s = Trim(s);
  for (char& c : s)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return s;
}

void listLine(const std::string& path, const TimgData& d) {
  std::string make, model, date, orientation;
  if (const TImageInfo* i = d.ExifInfo) {
    make = field(i->TagText("Make"));
    model = field(i->TagText("Model"));
    date = field(i->TagText("DateTimeOriginal"));
    if (i->TagIndexOfName("Orientation") >= 0) orientation = IntToStr(i->TagInteger("Orientation"));
  }
  std::printf("%s\t%s\t%s\t%s\t%s\n", path.c_str(), make.c_str(), model.c_str(), date.c_str(), orientation.c_str());
}

int run(const std::vector<std::string>& args) {
  std::string dir;
  bool list = false;
  for (const std::string& a : args) {
    if (a == "--list")
      list = true;
    else
      dir = a;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: vep-bench metadata DIR [--list]\n");
    return 2;
  }
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           dir, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec) && isPicture(it->path())) files.push_back(it->path().string());
  if (ec) {
    std::fprintf(stderr, "metadata: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "metadata: no pictures under %s\n", dir.c_str());
    return 1;
  }

  // Small folders are read several times so that the rate rests on at least half a second.
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  size_t read = 0;
  double elapsed = 0;
  for (int pass = 0; pass == 0 || elapsed < 0.5; ++pass) {
    for (const std::string& f : files) {
      TimgData d(255);
      d.ProcessFile(f);
      if (list && pass == 0) listLine(f, d);
      ++read;
    }
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  vep::bench::figure("files_per_second", double(read) / elapsed, "files/s");
  return 0;
}

}  // namespace

VEP_BENCH("metadata", "DIR [--list]", run);
