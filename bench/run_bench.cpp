// vep-bench run SRC DST [--runs N]: the photographer's whole job as one figure, a whole process against
// a whole process. Ours is the renamer's model without its window (run-step): the scan of SRC with its
// subfolders, then every picture copied into DST/YYYY/ under the name DSCYYYYMMDD-HHMMSS_NAME of its
// shooting date one hour later, turned upright losslessly and given that date in its EXIF block. The
// peer is a shell script doing the same with exiftool and jpegtran, into DST.script:
//   exiftool -r -if '$DateTimeOriginal' -globalTimeShift 1 -o DST.script/
//            -d DST.script/%Y/DSC%Y%m%d-%H%M%S_%%f.%%e '-FileName<DateTimeOriginal' SRC
//   jpegtran -copy all -rotate|-flip|-transpose|-transverse ... -trim on each copy whose orientation is
//            not 1 (the orientations listed by one exiftool run)
//   exiftool -r -overwrite_original '-AllDates+=1' -n -Orientation=1 DST.script
// Both destinations are removed before every run (not timed), so DST must be a folder of the benchmark's
// own (missing, or holding the year folders of earlier runs alone), and one run at a time uses it; the
// script is written apart, under a name of the process. The runs are interleaved (default 3).
// Afterwards both trees must hold the same files: the same names, the same pixels (each pair decoded),
// and the same DateTimeOriginal, ModifyDate and Orientation as exiftool reads them. A picture the two
// sides go by different facts for is left out of the check, and named: one whose DateTimeOriginal or
// orientation (one that asks for a turn) exiftool finds only outside its EXIF block (an XMP packet,
// maker notes, a CIFF heap), which the renamer does not read, and one whose EXIF block holds a
// ModifyDate but no DateTimeOriginal, by which alone the script names a picture.
//
// vep-bench run --make DIR [--count N]: writes N camera-like JPEG files (default 2,000) into four card
// folders under DIR: the test photographs' camera EXIF blocks (maker notes, thumbnails) over a
// 600 x 450 or 450 x 600 picture, with shooting dates spread over six years (ModifyDate the same, no
// CreateDate) and orientations half normal, the rest turned or mirrored.
//
// vep-bench run --make DIR --samples [--count N]: N copies of the test photographs instead (every JPEG
// file of the shared sample folder but corrupted.jpg, in turn), each given a shooting date of its own
// (DateTimeOriginal and ModifyDate); about two in five of them need a turn.
//
// vep-bench run-step SRC DST [--mode 1|3] [--ext FILTER]: our side alone; exit code 1 when the model logged
// an error, with a line "failed: FILE: REASON" on its standard output (and its standard error) for each
// picture the run reported in red, or when SRC holds no picture; a file the run leaves that merely looks
// like a leftover of another start gets a line "note: …" on its standard error. With
// --mode the pictures are renamed in SRC (1) or moved into DST (3) instead of copied, the same steps
// following: SRC is changed, so each run needs a fresh one. --ext sets the scan's extension filter
// (".jpg;.jpeg" unless told), so that raw files and sidecars go with their shots.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/fmainvep/renamer.h"
#include "bench/bench.h"
#include "bench/peers.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt/internal.h"

namespace {
namespace fs = std::filesystem;
namespace jpeg = ie::detail::jpeg;

constexpr const char* kScript = R"(#!/bin/bash
# The renamer's job done with exiftool and jpegtran: copy into year folders under the date one hour later,
# turn each picture upright, shift the dates and reset the orientation.
set -e
src=$1
dst=$2
# A picture without a date is not copied, as the renamer leaves it (exit status 2: no picture had one).
exiftool -q -q -r -if '$DateTimeOriginal' -globalTimeShift 1 -o "$dst/" -d "$dst/%Y/DSC%Y%m%d-%H%M%S_%%f.%%e" \
  '-FileName<DateTimeOriginal' "$src" || [ $? -eq 2 ]
exiftool -q -q -r -n -if '$Orientation and $Orientation != 1' -p '$Orientation $Directory/$FileName' "$dst" |
while read -r orientation file; do
  case $orientation in
    2) op=(-flip horizontal) ;;
    3) op=(-rotate 180) ;;
    4) op=(-flip vertical) ;;
    5) op=(-transpose) ;;
    6) op=(-rotate 90) ;;
    7) op=(-transverse) ;;
    8) op=(-rotate 270) ;;
    *) continue ;;
  esac
  jpegtran -copy all "${op[@]}" -trim -outfile "$file.turned" "$file"
  mv "$file.turned" "$file"
done
exiftool -q -q -r -overwrite_original '-AllDates+=1' -n -Orientation=1 "$dst"
)";

// ---------------------------------------------------------------------------------------------
// Our side

int runStep(const std::vector<std::string>& args) {
  int mode = 2;  // copy unless told
  std::string filter = ".jpg;.jpeg";
  bool usage = args.size() < 2 || args.size() % 2 != 0;
  for (size_t i = 2; !usage && i < args.size(); i += 2) {
    if (args[i] == "--mode" && (args[i + 1] == "1" || args[i + 1] == "3"))
      mode = std::atoi(args[i + 1].c_str());
    else if (args[i] == "--ext")
      filter = args[i + 1];
    else
      usage = true;
  }
  if (usage) {
    std::fprintf(stderr, "usage: vep-bench run-step SRC DST [--mode 1|3] [--ext FILTER]\n");
    return 2;
  }
  renamer::Model model;
  renamer::Settings& c = model.Config;
  c.Source = args[0];
  c.Destination = fs::absolute(args[1]).string();
  c.Recurse = true;
  c.FilterExt = filter;
  c.Mode = mode;
  c.NameFormat = 2;  // YYYY/[Hdr]YYYYMMDD-HHMMSS_[name]
  c.Header = "DSC";
  c.HourShift = 1;
  c.AutoRotate = true;
  c.CorrectDateTime = true;
  model.EditorFactory = renamer::NewJpegEditor;
  int errors = 0;
  std::string picture;  // the picture the run's lines are about
  model.LogSink = [&](const renamer::LogRecord& r) {
    if (r.Text.rfind("!! ", 0) == 0 && r.Text.find(" picture ") != std::string::npos) {
      const size_t from = r.Text.find(" picture ") + 9, to = r.Text.find(" to ", from);
      picture = r.Text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    // A file that only looks like a leftover stays where it is; the user hears of it, as in the window.
    if (r.Text.find(" looks like a leftover of another start") != std::string::npos)
      std::fprintf(stderr, "note: %s\n", r.Text.c_str());
    if (r.Colour != renamer::kLogError) return;
    ++errors;
    std::printf("failed: %s:%s\n", picture.c_str(), r.Text.c_str());
    std::fprintf(stderr, "failed: %s:%s\n", picture.c_str(), r.Text.c_str());
  };
  model.ScanWithConfig();
  if (model.Rows().empty()) return std::fprintf(stderr, "run-step: no picture under %s\n", c.Source.c_str()), 1;
  model.RenameCheckedFiles();
  return errors == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// The check

// The JPEG files under Root by their path below it.
std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

bool decodeFile(const std::string& path, TIEBitmap& bmp) {
  TFileStream in(path, fmOpenRead);
  TIEProgressContext progress;
  jpeg::DecodeOptions o;
  jpeg::DecodeResult r;
  return jpeg::decode(in, &bmp, o, progress, r);
}

bool samePixels(const std::string& a, const std::string& b) {
  TIEBitmap x, y;
  if (!decodeFile(a, x) || !decodeFile(b, y)) return false;
  if (x.GetWidth() != y.GetWidth() || x.GetHeight() != y.GetHeight() || x.GetPixelFormat() != y.GetPixelFormat())
    return false;
  // The pixels only: the bytes that pad a row to its alignment hold nothing.
  const size_t bytes = (size_t(x.GetWidth()) * size_t(x.GetBitCount()) + 7) / 8;
  for (int row = 0; row < x.GetHeight(); ++row)
    if (std::memcmp(x.GetScanline(row), y.GetScanline(row), bytes) != 0) return false;
  return true;
}

// The dates and orientation exiftool reads in every file under Root, by its path below it.
std::map<std::string, std::string> datesUnder(const std::string& root) {
  const std::string list = root + ".dates";
  vep::bench::PeerOptions o;
  o.stdoutFile = list;
  vep::bench::runPeerProcess({"exiftool", "-q", "-q", "-r", "-n", "-p",
                              "$Directory/$FileName\t$DateTimeOriginal\t$ModifyDate\t$Orientation", root},
                             o);
  std::map<std::string, std::string> dates;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    dates[fs::relative(line.substr(0, tab), root).string()] = line.substr(tab + 1);
  }
  std::remove(list.c_str());
  return dates;
}

// The source picture a copy in either tree was made from: the renamer keeps what follows the first "_"
// of a picture's name, the script the whole name, so that with names without one both copies end in
// "_" and the source's name.
std::string sourceNameOf(const std::string& copy) {
  const std::string name = fs::path(copy).filename().string();
  const size_t cut = name.find('_');
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The turn an EXIF orientation value asks for; none for 1, a missing value or one out of range.
std::string turnOf(const std::string& orientation) {
  return orientation.size() == 1 && orientation[0] >= '2' && orientation[0] <= '8' ? orientation : "";
}

// The pictures under Src that the two sides go by different facts for, by name, with the reason.
std::map<std::string, std::string> leftOutOf(const std::string& src) {
  const std::string list = vep::bench::scratchName("run-facts");
  vep::bench::PeerOptions o;
  o.stdoutFile = list;
  vep::bench::runPeerProcess({"exiftool", "-q", "-q", "-r", "-n", "-f", "-ext", "jpg", "-ext", "jpeg", "-p",
                              "$FileName\t$DateTimeOriginal\t$EXIF:DateTimeOriginal\t$Orientation\t$EXIF:Orientation\t$EXIF:ModifyDate",
                              src},
                             o);
  std::map<std::string, std::string> out;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, '\t');) f.push_back(v == "-" ? "" : v);
    if (f.size() != 6) continue;
    if (f[1].empty() && !f[5].empty())
      out[f[0]] = "no DateTimeOriginal: the renamer names it by its ModifyDate, the script not at all";
    else if (f[1] != f[2])
      out[f[0]] = "its DateTimeOriginal " + f[1] + " lies only outside its EXIF block";
    else if (turnOf(f[3]) != turnOf(f[4]))
      out[f[0]] = "its orientation " + f[3] + " lies only outside its EXIF block";
  }
  std::remove(list.c_str());
  return out;
}

bool sameResults(const std::string& ours, const std::string& theirs, const std::string& src) {
  const std::map<std::string, std::string> leftOut = leftOutOf(src);
  if (!leftOut.empty()) {
    std::printf("# left out of the check, %zu pictures the two sides go by different facts for:\n", leftOut.size());
    size_t named = 0;
    for (const auto& [name, why] : leftOut)
      if (++named <= 20) std::printf("#   %s: %s\n", name.c_str(), why.c_str());
    if (named > 20) std::printf("#   and %zu more\n", named - 20);
  }
  auto compared = [&](std::vector<std::string> files) {
    std::erase_if(files, [&](const std::string& f) { return leftOut.count(sourceNameOf(f)) != 0; });
    return files;
  };
  const std::vector<std::string> a = compared(filesUnder(ours)), b = compared(filesUnder(theirs));
  if (a != b || a.empty()) {
    std::fprintf(stderr, "run: the two trees hold different files (%zu and %zu)\n", a.size(), b.size());
    return false;
  }
  int differ = 0;
  for (const std::string& f : a)
    if (!samePixels(ours + "/" + f, theirs + "/" + f) && ++differ <= 5)
      std::fprintf(stderr, "run: %s: the pixels differ\n", f.c_str());
  const std::map<std::string, std::string> da = datesUnder(ours), db = datesUnder(theirs);
  for (const std::string& f : a) {
    const auto x = da.find(f), y = db.find(f);
    if (x == da.end() || y == db.end() || x->second != y->second) {
      if (++differ <= 10)
        std::fprintf(stderr, "run: %s: dates and orientation [%s] against [%s]\n", f.c_str(),
                     x == da.end() ? "none" : x->second.c_str(), y == db.end() ? "none" : y->second.c_str());
    }
  }
  std::printf("# checked %zu files in each tree: %s\n", a.size(), differ ? "DIFFERENT" : "same names, pixels and dates");
  return differ == 0;
}

// ---------------------------------------------------------------------------------------------
// The pictures

std::string photosDir() {
  for (const char* dir : {"/work/shared/testdata/photos/jpg", "../shared/testdata/photos/jpg"})
    if (fs::is_directory(dir)) return dir;
  return {};
}

// Count copies of the test photographs under Dir, in four card folders, each with a shooting date of its own.
int makeSampleCopies(const std::string& dir, const std::string& photos, int count) {
  std::vector<fs::path> samples;
  for (const auto& e : fs::recursive_directory_iterator(photos))
    if (e.is_regular_file() && e.path().extension() == ".jpg" && e.path().filename() != "corrupted.jpg")
      samples.push_back(e.path());
  std::sort(samples.begin(), samples.end());
  const fs::path root(dir);
  const std::string table = (root / ".dates.csv").string();
  fs::create_directories(root);
  std::ofstream csv(table);
  csv << "SourceFile,DateTimeOriginal,ModifyDate\n";
  for (int i = 0; i < count; ++i) {
    const fs::path folder = root / ("card" + std::to_string(i % 4 + 1));
    fs::create_directories(folder);
    const fs::path& sample = samples[size_t(i) % samples.size()];
    char name[32];
    std::snprintf(name, sizeof name, "S%05d-", i + 1);
    // No "_" in the name: the renamer keeps what follows the first one and the script keeps the whole
    // name, so with one the two trees could not hold the same names.
    std::string base = sample.filename().string();
    std::replace(base.begin(), base.end(), '_', '-');
    const fs::path file = folder / (name + base);
    fs::copy_file(sample, file, fs::copy_options::overwrite_existing);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    // A minute apart from 2019 on: no two share a name.
    const int minutes = i * 7 + 3;
    char date[32];
    std::snprintf(date, sizeof date, "2019:%02d:%02d %02d:%02d:%02d", minutes / 60 / 24 / 28 % 12 + 1,
                  minutes / 60 / 24 % 28 + 1, minutes / 60 % 24, minutes % 60, i % 60);
    csv << file.string() << "," << date << "," << date << "\n";
  }
  csv.close();
  const bool ok = vep::bench::runPeerProcess({"exiftool", "-q", "-q", "-m", "-r", "-overwrite_original", "-csv=" + table, dir}).ok;
  fs::remove(table);
  if (!ok) return std::fprintf(stderr, "run --make: exiftool could not set the dates\n"), 1;
  std::printf("wrote %d copies of %zu test photographs under %s\n", count, samples.size(), dir.c_str());
  return 0;
}

int makeFiles(const std::string& dir, int count, bool samples) {
  const std::string photos = photosDir();
  if (photos.empty()) return std::fprintf(stderr, "run --make: the test photographs are not there\n"), 1;
  if (samples) return makeSampleCopies(dir, photos, count);
  const char* const kCameras[] = {"Canon_40D.jpg",       "Canon_DIGITAL_IXUS_400.jpg", "Fujifilm_FinePix_E500.jpg",
                                  "Kodak_CX7530.jpg",    "Nikon_COOLPIX_P1.jpg",       "Nikon_D70.jpg",
                                  "Olympus_C8080WZ.jpg", "Panasonic_DMC-FZ30.jpg",     "Pentax_K10D.jpg",
                                  "Sony_HDR-HC3.jpg"};
  const fs::path root(dir), bases = root / ".bases";
  fs::create_directories(bases);
  // Each camera's EXIF block over a picture of a few hundred thousand pixels, landscape or portrait,
  // with a thumbnail of the size cameras write (160 x 120 at quality 90, some 8 to 12 KB): the sample
  // photographs carry shrunken ones, and a camera's EXIF block is mostly its thumbnail.
  std::vector<fs::path> made;
  for (size_t i = 0; i < std::size(kCameras); ++i) {
    const fs::path base = bases / ("base" + std::to_string(i) + ".jpg");
    const std::string pixels = photos + (i % 2 ? "/orientation/portrait_1.jpg" : "/orientation/landscape_1.jpg");
    const std::string thumb = (bases / "thumb.jpg").string();
    fs::remove(base);
    if (!vep::bench::runPeerProcess({"exiftool", "-q", "-q", "-TagsFromFile", photos + "/" + kCameras[i], "-all:all",
                                     "-o", base.string(), pixels})
             .ok ||
        !vep::bench::runPeerProcess({"sh", "-c", "djpeg -pnm \"$1\" | pamscale -xysize 160 160 | cjpeg -quality 90 > \"$2\"",
                                     "sh", pixels, thumb})
             .ok ||
        !vep::bench::runPeerProcess({"exiftool", "-q", "-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, base.string()})
             .ok)
      return std::fprintf(stderr, "run --make: exiftool could not write %s\n", base.c_str()), 1;
    made.push_back(base);
  }
  // Dates and orientations set by one exiftool run from a table.
  const std::string table = (bases / "tags.csv").string();
  std::ofstream csv(table);
  csv << "SourceFile,DateTimeOriginal,ModifyDate,Orientation\n";
  static const int kOrientations[] = {1, 6, 1, 8, 1, 3, 1, 6, 2, 1, 4, 5, 1, 7, 1, 8};
  uint32_t seed = 2024;
  for (int i = 0; i < count; ++i) {
    const fs::path folder = root / ("card" + std::to_string(i % 4 + 1));
    fs::create_directories(folder);
    char name[32];
    std::snprintf(name, sizeof name, "P%05d.jpg", i + 1);
    const fs::path file = folder / name;
    fs::copy_file(made[size_t(i) % made.size()], file, fs::copy_options::overwrite_existing);
    seed = seed * 1664525u + 1013904223u;
    const int day = int(seed >> 8) % (6 * 365), second = int(seed % 86400);
    const int year = 2019 + day / 365, month = day % 365 / 31 + 1, mday = day % 31 % 28 + 1;
    char date[32];
    std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", year, month, mday, second / 3600,
                  second / 60 % 60, second % 60);
    csv << file.string() << "," << date << "," << date << "," << kOrientations[size_t(i) % std::size(kOrientations)]
        << "\n";
  }
  csv.close();
  const bool ok = vep::bench::runPeerProcess({"exiftool", "-q", "-q", "-r", "-n", "-overwrite_original",
                                              "-csv=" + table, "-CreateDate=", dir})
                      .ok;
  fs::remove_all(bases);
  if (!ok) return std::fprintf(stderr, "run --make: exiftool could not set the dates\n"), 1;
  std::printf("wrote %d files under %s\n", count, dir.c_str());
  return 0;
}

// ---------------------------------------------------------------------------------------------

int run(const std::vector<std::string>& args) {
  std::string make, src, dst;
  int count = 2000, runs = 3;
  bool samples = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--make" && more) make = args[++i];
    else if (args[i] == "--samples") samples = true;
    else if (args[i] == "--count" && more) count = std::max(1, std::atoi(args[++i].c_str()));
    else if (args[i] == "--runs" && more) runs = std::max(1, std::atoi(args[++i].c_str()));
    else if (src.empty()) src = args[i];
    else dst = args[i];
  }
  if (!make.empty()) return makeFiles(make, count, samples);
  if (src.empty() || dst.empty()) {
    std::fprintf(stderr, "usage: vep-bench run SRC DST [--runs N] | --make DIR [--samples] [--count N]\n");
    return 2;
  }
  dst = vep::bench::claimOutputFolder(dst, {".script"}, src, "run");
  if (dst.empty()) return 1;
  // The script lives apart from the trees emptied before every run, under a name of this process alone.
  const std::string theirDst = dst + ".script", script = vep::bench::scratchName("run-script") + ".sh";
  std::ofstream scriptFile(script);
  scriptFile << kScript;
  scriptFile.close();
  if (scriptFile.fail()) {
    std::fprintf(stderr, "run: cannot write the script %s: %s\n", script.c_str(), std::strerror(errno));
    vep::bench::releaseOutputFolder(dst);
    return 1;
  }
  vep::bench::InterleavedOptions options;
  options.warm = false;
  options.prepare = [&] {
    std::error_code ec;
    fs::remove_all(dst, ec);
    fs::remove_all(theirDst, ec);
    return true;
  };
  std::printf("# %zu JPEG files under %s; %s\n", filesUnder(src).size(), src.c_str(), vep::bench::kWholeProcess);
  vep::bench::PairedRuns r;
  const std::vector<std::string> ours = {vep::bench::benchProgram(), "run-step", src, dst},
                                 theirs = {"bash", script, src, theirDst};
  bool ok = vep::bench::runInterleaved(ours, theirs, runs, r, options);
  // The trees of one more run of each, for the check.
  ok = ok && options.prepare();
  for (const std::vector<std::string>* side : {&ours, &theirs}) {
    if (!ok) break;
    const vep::bench::PeerRun last = vep::bench::runPeerProcess(*side);
    if (!last.ok) vep::bench::reportFailure(*side, last);
    ok = last.ok;
  }
  if (ok) vep::bench::reportPaired("run", "exiftool and jpegtran script", vep::bench::kWholeProcess, r);
  ok = ok && sameResults(dst, theirDst, src);
  std::remove(script.c_str());
  vep::bench::releaseOutputFolder(dst);
  return ok ? 0 : 1;
}

}  // namespace

VEP_BENCH("run", "SRC DST [--runs N] | --make DIR [--samples] [--count N]", run);
VEP_BENCH("run-step", "SRC DST [--mode 1|3] [--ext FILTER]", runStep);
