// vep-bench scan: the renamer's scan (default filters, recursion on) over a folder of pictures, in one
// pass: the rate of the scan and the time of the whole process. --ext sets the extension filter
// (".jpg;.jpeg;" by default, as the window's).
//
// With --jhead the benchmark is instead a comparison of whole processes: our scan of the folder
// printing its rows (scan DIR --list, run by vep-bench-scan when it is built beside: the same scan in a
// program that holds nothing else, statically linked) against jhead listing the same JPEG files, both
// printing to /dev/null, runs interleaved; --cold drops the JPEG files' own pages from the page cache
// before every run (file pages only: the folders, the inodes and both programs stay cached). Then the
// rows of one more run of ours are checked against what jhead and exiftool read in the same files:
// each file's camera (make cut or padded to 5, model; trailing blanks aside) and shooting date
// (DateTimeOriginal, else the date jhead shows and exiftool's ModifyDate) with both, its orientation
// with exiftool; a file whose rows differ fails the benchmark.
//
// With --exiftool the peer is `exiftool -fast2` listing the make, model, shooting date and orientation
// of the same files, camera raw files of every kind and JPEG files (-r, -ext for each extension of the
// scan's filter), against our scan of the folder with that filter, likewise; then each row's camera,
// date and orientation are checked against exiftool's (DateTimeOriginal, else ModifyDate). A camera or
// date that exiftool finds only outside a file's EXIF block (an XMP packet, maker notes, a JPEG's CIFF
// heap), which the scan does not read, is left out of the check and named; the container fields of
// CRW, X3F and Kyocera files, which the scan reads, are not.
//
// scan --make-raw DIR [--count N] [--pairs]: writes N copies (default 2,000) of the camera raw samples
// (tests/metadata/raw, in turn) into four card folders under DIR, each with a shooting date of its own;
// with --pairs each raw file has a JPEG file of the same shot beside it (a test photograph under the
// same name with the extension .JPG, with the same date).
//
// scan --make-tiff DIR [--count N]: writes N TIFF files (default 2,000) of 1.6 MB of pixels each,
// laid out as scanners and editing programs write them: the EXIF and GPS directories behind the
// pixels, and, in every second file, the first directory too (where libtiff puts it); each with a
// shooting date of its own, and an IFD0 DateTime of the day the file was saved.
//
// Like the window, the scan first finishes or takes back what interrupted runs left (their records),
// and says so on the standard error, each line as the window's log has it; the exit status is 3 when
// something of that was left undone (a record refused or kept, a shot left as it is), 1 when the folder
// cannot be scanned, 2 for a wrong command line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "app/fmainvep/shotnames.h"
#include "metadata/rawlayout.h"
#include "bench/bench.h"
#include "bench/peers.h"
#include "platform/sysutils.h"

namespace {
namespace fs = std::filesystem;

// The extensions of camera raw files and TIFF files the scan reads, and of JPEG files.
std::vector<std::string> rawExtensions() {
  std::vector<std::string> out;
  for (const renamer::shotnames::NamedExtension& e : renamer::shotnames::kPictureExtensions)
    if (e.Kind != renamer::shotnames::NamedKind::Jpeg) out.push_back(e.Extension);
  return out;
}
const char* const kJpegExtensions[] = {".jpg", ".jpeg"};

// The files under dir with one of the extensions (any case), in name order: what a peer is given.
std::vector<std::string> filesUnder(const std::string& dir, const std::vector<std::string>& extensions) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = LowerCase(it->path().extension().string());
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> jpegsUnder(const std::string& dir) { return filesUnder(dir, {".jpg", ".jpeg"}); }

// Drops the files' pages from the page cache, so that the next reader finds their contents on the
// disk. Their folders' entries and inodes stay cached: the system keeps no per-file handle on those.
void dropCached(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Our side of the comparison: the scan-only program built beside this one (the same scan, without the
// picture libraries' start-up), else this program.
std::string scanProgram() {
  const std::string self = vep::bench::selfProgram();
  const std::string sibling = self.substr(0, self.rfind('/') + 1) + "vep-bench-scan";
  return ::access(sibling.c_str(), X_OK) == 0 ? sibling : self;
}

// ---------------------------------------------------------------------------------------------
// The rows against the peers' readings

// What a row shows of a file, or what it should show as a peer reads the file.
struct Shown {
  std::string camera, date, orientation;
  bool seen = false;  // by that side
  // Of a peer's reading: the camera or the date it finds only outside the file's EXIF block (an XMP
  // packet, maker notes, a CIFF heap in a JPEG), which the scan does not read. They are left out of the
  // comparison, and named.
  bool cameraOutside = false, dateOutside = false;
};

std::vector<std::string> split(const std::string& line, char at) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == at)
      fields.emplace_back();
    else
      fields.back().push_back(c);
  }
  return fields;
}

std::string normal(const std::string& path) { return fs::path(path).lexically_normal().string(); }

// The camera and original date columns as the scan makes them of these tag texts.
std::string cameraOf(const std::string& make, const std::string& model) {
  return make.empty() && model.empty() ? "" : TrimRight(PadRightBlank(make, 5) + " " + model);
}
std::string dateOf(const std::string& text) {
  TDateTime date = 0;
  return TryParseExifDateTime(text, date) ? DateTimeToDisplay(date) : "????";
}

// Runs Argv with its standard output into a file of its own and gives that output's lines.
bool outputLines(const std::vector<std::string>& argv, std::vector<std::string>& lines) {
  vep::bench::PeerOptions o;
  o.stdoutFile = (fs::temp_directory_path() / ("vep-bench-scan-rows-" + std::to_string(::getpid()) + ".txt")).string();
  const vep::bench::PeerRun run = vep::bench::runPeerProcess(argv, o);
  if (!run.ok) vep::bench::reportFailure(argv, run);
  std::ifstream in(o.stdoutFile);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(o.stdoutFile.c_str());
  return run.ok;
}

// The rows of one run of Ours by file: camera, date ("????" without one) and orientation.
bool readOurRows(const std::vector<std::string>& ours, std::map<std::string, Shown>& rows) {
  std::vector<std::string> lines;
  if (!outputLines(ours, lines)) return false;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = split(line, '\t');  // name, folder, camera, orientation, size, date, ...
    if (f.size() == 8) rows[normal(f[1] + f[0])] = {TrimRight(f[2]), f[5].rfind("????", 0) == 0 ? "????" : f[5], f[3], true};
  }
  return true;
}

// The date column of a file with these shooting and modification dates.
std::string dateOf(const std::string& original, const std::string& modified) {
  return dateOf(dateOf(original) != "????" ? original : modified);
}

// The kinds whose container keeps the camera and the date itself, where the scan reads them when the
// file has no EXIF block (exiftool's file types of CRW, X3F and Kyocera's raw files).
bool containerKeepsFacts(const std::string& fileType) {
  return fileType == "CRW" || fileType == "X3F" || fileType == "RAW";
}

// What a row should show of each file under Dir with one of the extensions, as exiftool reads it: the
// tags named (make, model, shooting date, modification date, orientation; "-" for those missing). With
// Outside, exiftool also reads the same tags of the EXIF block alone: a camera or a date it finds only
// elsewhere is marked as outside, except in the kinds whose container holds them.
bool readExiftoolRows(const std::string& dir, const std::vector<std::string>& extensions, const std::string& tags,
                      std::map<std::string, Shown>& rows, bool outside = false) {
  std::vector<std::string> argv = {"exiftool", "-q", "-q", "-r", "-n", "-f"};
  for (const std::string& e : extensions) argv.insert(argv.end(), {"-ext", e.substr(1)});
  const char* exifTags = "\t$FileType\t$EXIF:Make\t$EXIF:Model\t$EXIF:DateTimeOriginal\t$EXIF:ModifyDate";
  argv.insert(argv.end(), {"-p", "$Directory/$FileName\t" + tags + (outside ? exifTags : ""), dir});
  std::vector<std::string> lines;
  if (!outputLines(argv, lines)) return false;
  for (const std::string& line : lines) {
    std::vector<std::string> f = split(line, '\t');
    if (f.size() != (outside ? 11u : 6u)) continue;
    for (std::string& v : f) v = v == "-" ? "" : v;
    static const std::map<std::string, std::string> kTurns = {
        {"1", "Normal"}, {"3", "Rotated 180°"}, {"6", "CounterClockwise 90°"}, {"8", "Clockwise 90°"}};
    const auto turn = kTurns.find(f[5]);
    Shown& row = rows[normal(f[0])];
    row = {cameraOf(TrimRight(f[1]), TrimRight(f[2])), dateOf(f[3], f[4]), turn == kTurns.end() ? "" : turn->second, true};
    if (!outside || containerKeepsFacts(f[6])) continue;
    row.cameraOutside = row.camera != cameraOf(TrimRight(f[7]), TrimRight(f[8]));
    row.dateOutside = row.date != dateOf(f[9], f[10]);
  }
  return true;
}

// A peer's reading of the files, and whether it tells their orientation the way the rows do.
struct PeerRows {
  const char* name;
  std::map<std::string, Shown>* rows;
  bool orientation;
};

// Whether each file's row shows what every peer reads in it (the camera and the date, and the
// orientation where the peer tells it); the first files that differ are named on standard error.
bool sameRows(const std::vector<std::string>& files, std::map<std::string, Shown>& rows, const std::vector<PeerRows>& peers) {
  int differ = 0;
  std::string names;
  bool orientations = true;
  for (const PeerRows& p : peers) {
    names += std::string(names.empty() ? "" : " and ") + p.name;
    orientations = orientations && p.orientation;
  }
  std::vector<std::string> leftOut;  // "FILE (what)"
  for (const std::string& f : files) {
    const Shown& row = rows[normal(f)];
    bool same = row.seen;
    std::string theirs, outside;
    for (const PeerRows& peer : peers) {
      const Shown& p = (*peer.rows)[normal(f)];
      same = same && p.seen && (p.cameraOutside || row.camera == p.camera) && (p.dateOutside || row.date == p.date) &&
             (!peer.orientation || row.orientation == p.orientation);
      theirs += std::string(" ") + peer.name + "'s [" + p.camera + "|" + p.date + (peer.orientation ? "|" + p.orientation : "") + "]";
      if (p.cameraOutside) outside += std::string(outside.empty() ? "" : ", ") + peer.name + "'s camera " + p.camera;
      if (p.dateOutside) outside += std::string(outside.empty() ? "" : ", ") + peer.name + "'s date " + p.date;
    }
    if (!outside.empty()) leftOut.push_back(f + " (" + outside + ")");
    if (!same && ++differ <= 10)
      std::fprintf(stderr, "scan: %s: [%s|%s|%s] against%s\n", f.c_str(), row.camera.c_str(), row.date.c_str(),
                   row.orientation.c_str(), theirs.c_str());
  }
  if (!leftOut.empty()) {
    std::printf("# left out of the check, read only outside the EXIF block (XMP, maker notes, CIFF), which the scan "
                "does not read:\n");
    for (const std::string& f : leftOut) std::printf("#   %s\n", f.c_str());
  }
  std::printf("# rows of %zu files checked against %s: %s\n", rows.size(), names.c_str(),
              differ ? "DIFFERENT" : "the same cameras, dates and orientations");
  return differ == 0;
}

// Whether the rows of one more run of Ours show each JPEG file under Dir as jhead and exiftool read it.
bool sameRowsAsPeers(const std::vector<std::string>& ours, const std::vector<std::string>& jhead, const std::string& dir) {
  std::map<std::string, Shown> rows, byJhead, byExiftool;
  if (!readOurRows(ours, rows)) return false;
  // jhead: a block of "Label : value" lines a file; a camera's lines and its date only when it has them.
  std::vector<std::string> lines;
  if (!outputLines(jhead, lines)) return false;
  std::string file, make, model;
  for (const std::string& line : lines) {
    const size_t colon = line.find(" : ");
    const std::string label = TrimRight(line.substr(0, colon)), value = colon == std::string::npos ? "" : line.substr(colon + 3);
    if (label == "File name") {
      file = normal(value);
      make.clear();
      model.clear();
      byJhead[file] = {"", "????", "", true};
    }
    if (label == "Camera make") make = value;
    if (label == "Camera model") model = value;
    if (label == "Date/Time") byJhead[file].date = dateOf(value);
    if (!file.empty()) byJhead[file].camera = cameraOf(make, model);
  }
  // exiftool: the tags of the EXIF block alone.
  if (!readExiftoolRows(dir, {".jpg", ".jpeg"},
                        "$IFD0:Make\t$IFD0:Model\t$ExifIFD:DateTimeOriginal\t$IFD0:ModifyDate\t$IFD0:Orientation", byExiftool))
    return false;
  // jhead tells no orientation the way the rows do: only exiftool's is compared.
  return sameRows(jpegsUnder(dir), rows, {{"jhead", &byJhead, false}, {"exiftool", &byExiftool, true}});
}

// Our scan of Dir printing its rows against Peer, whole processes, interleaved, then Check.
int againstPeer(const std::string& dir, const std::vector<std::string>& files, const std::vector<std::string>& ours,
                const std::vector<std::string>& peer, const char* peerName, const char* kinds, int runs, bool cold,
                const std::function<bool()>& check) {
  std::printf("# %zu %s under %s, %s; ours is %s\n", files.size(), kinds, dir.c_str(),
              cold ? "cold: the files' own pages dropped from the page cache before every run (file pages only: "
                     "folders, inodes and both programs stay cached)"
                   : "warm: one unmeasured run of each first",
              ours[0].c_str());
  vep::bench::InterleavedOptions options;
  options.warm = !cold;
  if (cold)
    options.prepare = [&] {
      dropCached(files);
      return true;
    };
  vep::bench::PairedRuns r;
  if (!vep::bench::runInterleaved(ours, peer, runs, r, options)) return 1;
  vep::bench::reportPaired(cold ? "scan_cold" : "scan_warm", peerName, vep::bench::kWholeProcess, r);
  return check() ? 0 : 1;
}

int againstJhead(const std::string& dir, int runs, bool cold) {
  const std::vector<std::string> files = jpegsUnder(dir);
  if (files.empty()) {
    std::fprintf(stderr, "scan: no JPEG files under %s\n", dir.c_str());
    return 1;
  }
  std::vector<std::string> jhead = {"jhead"};
  jhead.insert(jhead.end(), files.begin(), files.end());
  const std::vector<std::string> ours = {scanProgram(), "scan", dir, "--list"};
  return againstPeer(dir, files, ours, jhead, "jhead", "JPEG files", runs, cold,
                     [&] { return sameRowsAsPeers(ours, jhead, dir); });
}

// Camera raw files of every kind and JPEG files: our scan with their extensions in its filter against
// exiftool -fast2 listing the same fields of the same files.
int againstExiftool(const std::string& dir, int runs, bool cold) {
  std::vector<std::string> extensions = rawExtensions();
  extensions.insert(extensions.end(), std::begin(kJpegExtensions), std::end(kJpegExtensions));
  const std::vector<std::string> files = filesUnder(dir, extensions);
  if (files.empty()) {
    std::fprintf(stderr, "scan: no camera raw or JPEG files under %s\n", dir.c_str());
    return 1;
  }
  std::string filter;
  for (const std::string& e : extensions) filter += e + ";";
  std::vector<std::string> exiftool = {"exiftool", "-fast2", "-q", "-q", "-m", "-r", "-n", "-T"};
  for (const std::string& e : extensions) exiftool.insert(exiftool.end(), {"-ext", e.substr(1)});
  exiftool.insert(exiftool.end(), {"-Directory", "-FileName", "-Make", "-Model", "-DateTimeOriginal", "-Orientation", dir});
  const std::vector<std::string> ours = {scanProgram(), "scan", dir, "--list", "--ext", filter};
  return againstPeer(dir, files, ours, exiftool, "exiftool -fast2", "camera raw and JPEG files", runs, cold, [&] {
    std::map<std::string, Shown> rows, byExiftool;
    return readOurRows(ours, rows) &&
           // The orientation of the EXIF blocks: the rows show none kept only in an XMP packet.
           readExiftoolRows(dir, extensions, "$Make\t$Model\t$DateTimeOriginal\t$ModifyDate\t$EXIF:Orientation", byExiftool,
                            true) &&
           sameRows(files, rows, {{"exiftool", &byExiftool, true}});
  });
}

// ---------------------------------------------------------------------------------------------
// A folder of camera raw files (and JPEG files beside them)

std::string rawSamplesDir() {
  for (const char* dir : {VEP_RAW_SAMPLES, "tests/metadata/raw", "/work/shared/testdata/raw", "../shared/testdata/raw"})
    if (fs::is_directory(dir)) return dir;
  return {};
}

std::string jpegSamplesDir() {
  for (const char* dir : {"/work/shared/testdata/photos/jpg", "../shared/testdata/photos/jpg"})
    if (fs::is_directory(dir)) return dir;
  return {};
}

// The shooting date a copy gets: a minute apart from 2021 on, each its own.
std::string dateOfCopy(int i) {
  const int minutes = i * 7 + 3;
  char date[32];
  std::snprintf(date, sizeof date, "2021:%02d:%02d %02d:%02d:%02d", minutes / 60 / 24 / 28 % 12 + 1, minutes / 60 / 24 % 28 + 1,
                minutes / 60 % 24, minutes % 60, i % 60);
  return date;
}

// exiftool writes no date into some raw kinds (Kyocera's, Sigma's first X3F files): there the
// container's own date field is set in place, a later date at the same length (X3F's seconds keep
// their number of digits, so the date moves a minute a copy from the sample's own). Date is the date
// the file then carries, as an EXIF date text.
bool setContainerDate(const std::string& path, int i, std::string& date) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  TRawLayout layout;
  const bool located = LocateRawLayout(
      [&](uint64_t offset, void* buffer, size_t count) -> int64_t {
        const size_t n = offset >= bytes.size() ? 0 : std::min(count, bytes.size() - size_t(offset));
        std::memcpy(buffer, bytes.data() + offset, n);
        return int64_t(n);
      },
      bytes.size(), layout);
  if (!located || layout.Dates.empty() || !layout.Blocks.empty()) return false;
  for (const TRawDateField& d : layout.Dates) {
    std::string value;
    if (d.How == TRawDateField::Encoding::KyoceraReversedText) {
      date = value = dateOfCopy(i);
      std::reverse(value.begin(), value.end());
    } else if (d.How == TRawDateField::Encoding::X3fSecondsText) {
      uint64_t seconds = 0;
      for (uint32_t k = 0; k < d.Size; k += 2) seconds = seconds * 10 + uint64_t(bytes[d.Offset + k] - '0');
      seconds += 60 * uint64_t(i + 1);
      const std::string digits = std::to_string(seconds);
      if (digits.size() * 2 != d.Size) return false;
      for (const char c : digits) value += std::string{c, '\0'};
      // The camera's clock counted as if it were UTC.
      const time_t t = time_t(seconds);
      tm parts{};
      char text[32];
      if (::gmtime_r(&t, &parts) == nullptr || std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts) == 0)
        return false;
      date = text;
    } else {
      return false;
    }
    f.seekp(std::streamoff(d.Offset));
    f.write(value.data(), std::streamsize(value.size()));
  }
  return bool(f);
}

int makeRawFolder(const std::string& dir, int count, bool pairs) {
  const std::string raw = rawSamplesDir(), jpeg = jpegSamplesDir();
  std::vector<fs::path> samples, photos;
  if (!raw.empty())
    for (const auto& e : fs::directory_iterator(raw))
      if (e.is_regular_file() && e.path().extension() != ".md") samples.push_back(e.path());
  if (pairs && !jpeg.empty())
    for (const auto& e : fs::directory_iterator(jpeg))
      if (e.is_regular_file() && e.path().extension() == ".jpg" && e.path().filename() != "corrupted.jpg") photos.push_back(e.path());
  if (samples.empty() || (pairs && photos.empty()))
    return std::fprintf(stderr, "scan --make-raw: the camera raw samples or the test photographs are not there\n"), 1;
  std::sort(samples.begin(), samples.end());
  std::sort(photos.begin(), photos.end());
  const fs::path root(dir);
  fs::create_directories(root);
  const std::string table = (root / ".dates.csv").string();
  std::ofstream csv(table);
  csv << "SourceFile,DateTimeOriginal,ModifyDate\n";
  for (int i = 0; i < count; ++i) {
    const fs::path folder = root / ("card" + std::to_string(i % 4 + 1));
    fs::create_directories(folder);
    const fs::path& sample = samples[size_t(i) % samples.size()];
    char stem[64];
    std::snprintf(stem, sizeof stem, "R%05d-%s", i + 1, sample.stem().string().c_str());
    const fs::path file = folder / (stem + sample.extension().string());
    fs::copy_file(sample, file, fs::copy_options::overwrite_existing);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    // The date the raw file carries, which its JPEG takes: a container date is set at its own length,
    // and the first X3F files' cannot hold a date of 2021.
    std::string date = dateOfCopy(i);
    if (!setContainerDate(file.string(), i, date)) csv << file.string() << "," << date << "," << date << "\n";
    if (!pairs) continue;
    const fs::path photo = folder / (std::string(stem) + ".JPG");
    fs::copy_file(photos[size_t(i) % photos.size()], photo, fs::copy_options::overwrite_existing);
    fs::permissions(photo, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    csv << photo.string() << "," << date << "," << date << "\n";
  }
  csv.close();
  const bool ok = vep::bench::runPeerProcess({"exiftool", "-q", "-q", "-m", "-r", "-overwrite_original", "-csv=" + table, dir}).ok;
  fs::remove(table);
  if (!ok) return std::fprintf(stderr, "scan --make-raw: exiftool could not set the dates\n"), 1;
  std::printf("wrote %d copies of %zu camera raw samples%s under %s\n", count, samples.size(),
              pairs ? ", each beside a JPEG file of the same shot," : "", dir.c_str());
  return 0;
}

// ---------------------------------------------------------------------------------------------
// A folder of TIFF files whose directories lie behind their pixels

// One directory entry: its value's bytes in the file's order (inline when they fit in 4).
struct TiffEntry {
  uint16_t tag, type;
  uint32_t count;
  std::string value;
};

class TiffWriter {
 public:
  explicit TiffWriter(bool bigEndian) : be_(bigEndian) {}
  std::string u16(uint32_t v) const { return be_ ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)}; }
  std::string u32(uint32_t v) const { return u16(be_ ? v >> 16 : v & 0xFFFF) + u16(be_ ? v & 0xFFFF : v >> 16); }
  TiffEntry shorts(uint16_t tag, std::vector<uint32_t> v) const {
    std::string b;
    for (uint32_t x : v) b += u16(x);
    return {tag, 3, uint32_t(v.size()), b};
  }
  TiffEntry longs(uint16_t tag, uint32_t v) const { return {tag, 4, 1, u32(v)}; }
  TiffEntry ascii(uint16_t tag, const std::string& text) const { return {tag, 2, uint32_t(text.size() + 1), text + '\0'}; }
  TiffEntry rationals(uint16_t tag, std::vector<uint32_t> v) const {
    std::string b;
    for (uint32_t x : v) b += u32(x);
    return {tag, 5, uint32_t(v.size() / 2), b};
  }
  // The directory at At, its values right behind it, the next directory's offset 0.
  std::string directory(uint32_t at, const std::vector<TiffEntry>& entries) const {
    std::string out = u16(uint32_t(entries.size())), values;
    const uint32_t valuesAt = at + 2 + 12 * uint32_t(entries.size()) + 4;
    for (const TiffEntry& e : entries) {
      out += u16(e.tag) + u16(e.type) + u32(e.count);
      if (e.value.size() <= 4) {
        out += e.value + std::string(4 - e.value.size(), '\0');
      } else {
        out += u32(valuesAt + uint32_t(values.size()));
        values += e.value + std::string(e.value.size() % 2, '\0');
      }
    }
    return out + u32(0) + values;
  }
  // The size of that directory with its values.
  static uint32_t sizeOf(const std::vector<TiffEntry>& entries) {
    uint32_t n = 2 + 12 * uint32_t(entries.size()) + 4;
    for (const TiffEntry& e : entries)
      if (e.value.size() > 4) n += uint32_t(e.value.size() + e.value.size() % 2);
    return n;
  }

 private:
  bool be_;
};

// A TIFF of Width x Height RGB pixels, uncompressed. IfdFirst: IFD0 right behind the header, the
// pixels, then the EXIF and GPS directories; otherwise the pixels first and every directory behind.
std::string farDirectoriesTiff(bool ifdFirst, const std::string& original, const std::string& saved) {
  constexpr uint32_t kWidth = 800, kHeight = 667, kPixels = kWidth * kHeight * 3;
  const TiffWriter w(!ifdFirst);
  auto ifd0 = [&](uint32_t pixelsAt, uint32_t exifAt, uint32_t gpsAt) {
    return std::vector<TiffEntry>{w.longs(256, kWidth), w.longs(257, kHeight), w.shorts(258, {8, 8, 8}), w.shorts(259, {1}),
                                  w.shorts(262, {2}), w.ascii(271, "NIKON"), w.ascii(272, "NIKON D1X"), w.longs(273, pixelsAt),
                                  w.shorts(274, {1}), w.shorts(277, {3}), w.longs(278, kHeight), w.longs(279, kPixels),
                                  w.ascii(306, saved), w.longs(34665, exifAt), w.longs(34853, gpsAt)};
  };
  const std::vector<TiffEntry> exif = {{36864, 7, 4, "0220"}, w.ascii(36867, original), w.ascii(36868, original)};
  const std::vector<TiffEntry> gps = {{0, 1, 4, std::string("\2\2\0\0", 4)}, w.ascii(1, "N"), w.rationals(2, {48, 1, 51, 1, 0, 1})};
  const uint32_t ifd0Size = TiffWriter::sizeOf(ifd0(0, 0, 0)), exifSize = TiffWriter::sizeOf(exif);
  const uint32_t ifd0At = ifdFirst ? 8 : 8 + kPixels, pixelsAt = ifdFirst ? 8 + ifd0Size : 8;
  const uint32_t exifAt = ifdFirst ? pixelsAt + kPixels : ifd0At + ifd0Size, gpsAt = exifAt + exifSize;
  std::string pixels(kPixels, '\0');
  for (uint32_t i = 0; i < kPixels; ++i) pixels[i] = char(i / 3 % kWidth * 255 / kWidth);
  const std::string head = (ifdFirst ? "II" : "MM") + w.u16(42) + w.u32(ifd0At);
  const std::string dir0 = w.directory(ifd0At, ifd0(pixelsAt, exifAt, gpsAt));
  const std::string subs = w.directory(exifAt, exif) + w.directory(gpsAt, gps);
  return ifdFirst ? head + dir0 + pixels + subs : head + pixels + dir0 + subs;
}

int makeTiffFolder(const std::string& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "SCAN%05d.tif", i + 1);
    std::ofstream out(fs::path(dir) / name, std::ios::binary);
    const std::string bytes = farDirectoriesTiff(i % 2 == 0, dateOfCopy(i), "2016:09:13 12:23:27");
    if (!out.write(bytes.data(), std::streamsize(bytes.size())))
      return std::fprintf(stderr, "scan --make-tiff: cannot write %s in %s\n", name, dir.c_str()), 1;
  }
  std::printf("wrote %d TIFF files with their EXIF directories behind 1.6 MB of pixels under %s\n", count, dir.c_str());
  return 0;
}

int scanBench(const std::vector<std::string>& args) {
  renamer::Model model;
  model.Config.Recurse = true;
  model.Config.FilterExt = ".jpg;.jpeg;";
  bool list = false, jhead = false, exiftool = false, cold = false, pairs = false;
  int runs = 11, count = 2000;
  std::string dir, makeRaw, makeTiff;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--list") {
      list = true;
    } else if (a == "--jhead") {
      jhead = true;
    } else if (a == "--exiftool") {
      exiftool = true;
    } else if (a == "--cold") {
      cold = true;
    } else if (a == "--ext" && hasValue) {
      model.Config.FilterExt = LowerCase(args[++i]);
    } else if (a == "--make-raw" && hasValue) {
      makeRaw = args[++i];
    } else if (a == "--make-tiff" && hasValue) {
      makeTiff = args[++i];
    } else if (a == "--pairs") {
      pairs = true;
    } else if (a == "--count" && hasValue) {
      count = std::max(1, std::atoi(args[++i].c_str()));
    } else if (a == "--runs" && hasValue) {
      runs = std::max(1, std::atoi(args[++i].c_str()));
    } else if (a == "--format" && hasValue) {
      model.Config.NameFormat = StrToIntDef(args[++i], -99);
      if (model.Config.NameFormat < 0 || model.Config.NameFormat > 2) {
        std::fprintf(stderr, "scan: --format takes 0, 1 or 2\n");
        return 2;
      }
    } else if (a == "--hdr" && hasValue) {
      model.Config.Header = args[++i];
    } else if (a == "--shift" && hasValue) {
      // A leading minus signs the whole shift: "-0:30" is half an hour back, "-1:30" ninety minutes.
      std::string shift = args[++i];
      const bool back = !shift.empty() && shift[0] == '-';
      if (back) shift.erase(0, 1);
      const size_t colon = shift.find(':');
      int hours = 0, minutes = 0;
      if (colon == std::string::npos || !TryStrToInt(shift.substr(0, colon), hours) ||
          !TryStrToInt(shift.substr(colon + 1), minutes) || hours < 0 || minutes < 0) {
        std::fprintf(stderr, "scan: --shift takes H:M, such as -1:30\n");
        return 2;
      }
      model.Config.HourShift = back ? -hours : hours;
      model.Config.MinuteShift = back ? -minutes : minutes;
    } else if (dir.empty() && a.rfind("--", 0) != 0) {
      dir = a;
    } else {
      std::fprintf(stderr, "scan: unexpected argument %s\n", a.c_str());
      return 2;
    }
  }
  if (!makeRaw.empty()) return makeRawFolder(makeRaw, count, pairs);
  if (!makeTiff.empty()) return makeTiffFolder(makeTiff, count);
  if (dir.empty()) {
    std::fprintf(stderr, "scan: a folder is needed\n");
    return 2;
  }
  if (jhead) return againstJhead(dir, runs, cold);
  if (exiftool) return againstExiftool(dir, runs, cold);
  model.Config.Source = dir;
  // What the scan does first with the records of interrupted runs is said as the window's log says it, on
  // the standard error (the standard output holds the rows and figures alone), and so is every failure.
  bool failed = false, repaired = true;
  model.LogSink = [&](const renamer::LogRecord& r) {
    const bool red = r.Colour == renamer::kLogError;
    if (model.Recovering() || red) std::fprintf(stderr, "%s\n", r.Text.c_str());
    if (model.Recovering())
      repaired = repaired && !red;
    else
      failed = failed || red;
  };
  const auto start = std::chrono::steady_clock::now();
  model.ScanWithConfig();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "scan: %s cannot be scanned\n", dir.c_str());
    return 1;
  }
  if (list) {
    // Nothing is written before the rows: their output takes a larger buffer, a few writes in all,
    // its pages given at once. (It lives as long as the program, as the output is flushed at its exit.)
    alignas(4096) static char outputBuffer[size_t(1) << 16];
    vep::detail::populatePages(outputBuffer, sizeof outputBuffer);
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    std::string line;  // one write of each row
    for (const renamer::PhotoRow& row : model.Rows()) {
      const std::string* cols[] = {&row.Name, &row.Dir,           &row.Camera,        &row.Orientation,
                                   &row.Size, &row.OriginalDate, &row.CorrectedDate, &row.NewName};
      line.clear();
      for (size_t c = 0; c < std::size(cols); ++c) (line += *cols[c]) += c + 1 < std::size(cols) ? '\t' : '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  }
  const double rows = double(model.Rows().size());
  vep::bench::figure("rows_per_second", seconds > 0 ? rows / seconds : 0, "rows/s");
  vep::bench::figure("rows", rows, "rows");
  vep::bench::figure("process_seconds", vep::bench::secondsSinceStart(), "s");
  if (!repaired) {
    std::fprintf(stderr, "scan: %s is scanned, but what an interrupted run left is not all repaired (see above)\n",
                 dir.c_str());
    return 3;
  }
  return 0;
}
}  // namespace

VEP_BENCH("scan",
          "DIR [--format 0|1|2] [--hdr TEXT] [--shift H:M] [--ext FILTER] [--list] | DIR --jhead|--exiftool [--cold] "
          "[--runs N] | --make-raw DIR [--count N] [--pairs] | --make-tiff DIR [--count N]",
          scanBench);
