// vep-bench metadata DIR [--list]: reads the metadata of every picture under DIR the way a folder scan
// does (the folder walk of the scan, one reader for all files, the tags the scan shows) in one pass,
// and reports the rate and the time of the whole process. --list reads every tag instead and prints
// each file's make, model, date taken and orientation number.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "bench/bench.h"
#include "metadata/exifdata.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace {
bool isPicture(const std::string& name) {
  const std::string ext = LowerCase(ExtractFileExt(name));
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
  if (!DirectoryExists(dir)) {
    std::fprintf(stderr, "metadata: cannot read %s\n", dir.c_str());
    return 1;
  }
  TFileList files(dir, "*.*", 511);
  files.ExamineFiles = false;  // the reader opens each picture anyway
  files.Scan(true);
  std::vector<std::string> pictures;
  for (int i = 0; i < files.Count(); ++i)
    if (isPicture(files.GetItem(i)->Name)) pictures.push_back(files.GetItem(i)->GetFullName());
  if (pictures.empty()) {
    std::fprintf(stderr, "metadata: no pictures under %s\n", dir.c_str());
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  std::unique_ptr<renamer::MetadataReader> reader = renamer::NewExifReader();
  TimgData every(255);  // --list: every tag, for the orientation number
  const auto start = Clock::now();
  for (const std::string& f : pictures) {
    if (list) {
      every.ProcessFile(f);
      listLine(f, every);
    } else {
      reader->Read(f);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  vep::bench::figure("files_per_second", seconds > 0 ? double(pictures.size()) / seconds : 0, "files/s");
  vep::bench::figure("files", double(pictures.size()), "files");
  vep::bench::figure("process_seconds", vep::bench::secondsSinceStart(), "s");
  return 0;
}
}  // namespace

VEP_BENCH("metadata", "DIR [--list]", run);
