// The corrected date written into TIFF files and camera raw files through the renamer's editor: real
// files of one camera of each kind (their image data removed), each redated an hour later in a copy and
// compared with its source byte for byte, through exiftool's dates and warnings, through the imaging
// library's raw reader (and LibRaw's dcraw_emu where it is installed), and through the scan's own reader.
// Damaged files are left byte for byte as they were, with the reason.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/fmainvep/renamer.h"
#include "imaging/io/filetypes.h"
#include "imaging/io/varadivio.h"
#include "metadata/exifdata.h"
#include "platform/files.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

using apptest::haveTool;
using apptest::output;
using apptest::quoted;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;

namespace {

std::string rawDir() { return vep::test::sourceDir() + "/tests/metadata/raw/"; }

struct ExifToolTag {
  std::string group, name, value;
};
// exiftool's date and time tags and its warnings ("[Group] Name : value") of two files or more, by path.
std::map<std::string, std::vector<ExifToolTag>> exiftoolTags(const std::vector<std::string>& paths) {
  std::string command = "exiftool -a -G1 -s -time:all -validate -warning";
  for (const std::string& path : paths) command += " " + quoted(path);
  const std::string text = output(command);
  std::map<std::string, std::vector<ExifToolTag>> out;
  std::string file;
  for (size_t at = 0, end = 0; at < text.size(); at = end + 1) {
    end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.rfind("======== ", 0) == 0) file = line.substr(9);
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    out[file].push_back({line.substr(1, close - 1), name, line.substr(colon + 3)});
  }
  return out;
}

std::vector<std::string> warnings(const std::vector<ExifToolTag>& tags) {
  std::vector<std::string> out;
  for (const ExifToolTag& tag : tags)
    if (tag.group == "ExifTool") out.push_back(tag.name + ": " + tag.value);
  return out;
}

// What the imaging library's raw reader (its TIFF reader for a TIFF) makes of the file: a digest of its
// pixels, or its refusal.
std::string developed(const std::string& path, bool tiff) {
  TVaradIvIO io(nullptr);
  try {
    io.LoadFromFileAsType(path, tiff ? ie::fileType::TIFF : ie::fileType::CameraRAW);
  } catch (const std::exception& e) {  // the raw reader's Huffman decoders raise as they are designed to
    return std::string("raised: ") + e.what();
  }
  if (io.Aborting) return "refused: " + io.LastFailure();
  TIEBitmap& bmp = *io.IEBitmap;
  std::string pixels = std::to_string(bmp.GetWidth()) + "x" + std::to_string(bmp.GetHeight()) + ":";
  for (int y = 0; y < bmp.GetHeight(); ++y)
    pixels.append(static_cast<const char*>(bmp.GetScanline(y)), size_t(bmp.GetRowLen()));
  return std::to_string(std::hash<std::string>{}(pixels));
}

// What LibRaw's dcraw_emu makes of it: a digest of its pixels, or its complaint without the file's name.
std::string dcrawEmu(const std::string& path) {
  std::string said = output("cd " + quoted(path.substr(0, path.rfind('/'))) + " && dcraw_emu -h -Z - " +
                            quoted(path.substr(path.rfind('/') + 1)) + " 2>&1 | md5sum");
  return said;
}

// The date the scan reads: DateTimeOriginal, else DateTime.
std::string shootingDate(const std::string& path) {
  TimgData d(255);
  if (!d.ProcessFile(path) || !d.ExifInfo) return "<unreadable: " + d.ErrStr + ">";
  const std::string original = d.ExifInfo->TagText("DateTimeOriginal");
  return original.empty() ? d.ExifInfo->TagText("DateTime") : original;
}

// The byte ranges in which the two files differ.
std::vector<std::pair<size_t, size_t>> differences(const std::string& a, const std::string& b) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!out.empty() && out.back().second == i)
      out.back().second = i + 1;
    else
      out.push_back({i, i + 1});
  }
  return out;
}

bool writeDate(const std::string& path, const std::string& date, std::string& why) {
  const std::unique_ptr<renamer::PictureEditor> editor = renamer::NewJpegEditor();
  return editor->WriteDate(path, date, why);
}

// The new date as each kind of field holds it: EXIF's text, Kyocera's reversed text, the seconds since 1970
// of CRW and Phase One (32 bits either way round) and of X3F (decimal digits in UTF-16), and CR3's time
// stamp (16-bit year, then a byte for each field).
std::vector<std::string> encodings(const std::string& date) {
  tm t{};
  std::sscanf(date.c_str(), "%d:%d:%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec);
  const std::string ctmd = {char(t.tm_year & 0xFF), char(t.tm_year >> 8), char(t.tm_mon), char(t.tm_mday),
                            char(t.tm_hour),        char(t.tm_min),       char(t.tm_sec)};
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  const uint32_t seconds = uint32_t(timegm(&t));
  std::string le, be, digits;
  for (int i = 0; i < 4; ++i) {
    le += char(seconds >> (8 * i));
    be += char(seconds >> (24 - 8 * i));
  }
  for (char c : std::to_string(seconds)) digits += std::string{c, '\0'};
  return {date + '\0', std::string(date.rbegin(), date.rend()), le, be, digits, ctmd};
}

}  // namespace

// Every kind the editor dates: the date goes into each date field the file holds and nowhere else; every
// other byte stays, so exiftool finds nothing new to warn about and the raw readers develop the same
// pixels (or refuse the stripped file as before).
TEST(RawDates, EveryDateFieldAndNothingElse) {
  const bool dcraw = haveTool("dcraw_emu");
  const struct {
    const char* file;
    const char* now;  // an hour after the shooting date
    // exiftool's groups whose dates stay by design: the XMP packet, as in a JPEG; CR3's movie headers.
    const char* stays;
    // LibRaw decodes the stripped NEF's 18-byte raw strip on into the bytes after it, the Exif
    // directory's dates among them: its pixels are those bytes, not a picture.
    bool pixelsAreMetadata;
  } kFiles[] = {
      {"CanonRaw.cr2", "2005:08:03 19:59:18", "", false},
      {"CanonRaw.cr3", "2018:02:21 13:08:56", "QuickTime", false},
      {"CanonRaw.crw", "2003:11:10 18:39:26", "", false},
      {"DNG.dng", "2005:08:03 19:59:18", "XMP", false},
      {"ExifTool.tif", "2004:02:20 09:07:49", "", false},
      {"FujiFilm.raf", "2007:05:22 14:58:30", "", false},
      {"KyoceraRaw.raw", "2005:07:16 19:14:30", "", false},
      {"Minolta.mrw", "2004:11:19 00:14:58", "", false},
      {"Nikon.nef", "2004:06:09 17:02:35", "", true},
      {"Panasonic.rw2", "2008:08:06 16:21:56", "", false},
      {"PhaseOne.iiq", "2013:06:19 16:44:21", "", false},
      {"Sigma.x3f", "2001:01:01 01:36:35", "", false},
      {"SigmaDP2.x3f", "2009:11:28 14:05:20", "", false},
  };
  ScratchDir dir("rawdates");
  std::vector<std::string> paths;
  std::vector<size_t> changed;  // fields, by file
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.file);
    const std::string source = rawDir() + f.file, path = dir / f.file;
    const std::string before = readFile(source);
    ASSERT_FALSE(before.empty());
    writeFile(path, before);
    const std::unique_ptr<renamer::PictureEditor> editor = renamer::NewJpegEditor();
    const renamer::PictureEditor::Applies applies = editor->Edits(path);
    EXPECT_FALSE(applies.Turn);
    EXPECT_TRUE(applies.Date);
    std::string why;
    ASSERT_TRUE(editor->WriteDate(path, f.now, why)) << why;
    const std::string after = readFile(path);
    ASSERT_EQ(after.size(), before.size());

    // Each run of changed bytes lies in a field that now holds the new date in one of its encodings.
    std::vector<size_t> fields;
    for (const auto& [from, to] : differences(before, after)) {
      size_t field = std::string::npos;
      for (const std::string& encoded : encodings(f.now)) {
        const size_t start = after.rfind(encoded, from);
        if (start != std::string::npos && to <= start + encoded.size()) field = start;
      }
      EXPECT_NE(field, std::string::npos) << "bytes " << from << " to " << to << " changed outside a date field";
      if (fields.empty() || fields.back() != field) fields.push_back(field);
    }
    changed.push_back(fields.size());
    paths.push_back(source);
    paths.push_back(path);
    EXPECT_EQ(shootingDate(path), f.now);
    const bool tiff = std::string(f.file).ends_with(".tif");
    EXPECT_EQ(developed(path, tiff), developed(source, tiff));
    if (dcraw && !f.pixelsAreMetadata) {
      EXPECT_EQ(dcrawEmu(path), dcrawEmu(source));
    }
  }
  if (!haveTool("exiftool")) return;
  // exiftool shows the new date in every DateTimeOriginal, ModifyDate and time stamp it finds, but those
  // whose place is left alone by design, finds one changed field for each tag it lists of the file's, and
  // warns of nothing new.
  const std::map<std::string, std::vector<ExifToolTag>> tags = exiftoolTags(paths);
  for (size_t k = 0; k < std::size(kFiles); ++k) {
    const auto& f = kFiles[k];
    SCOPED_TRACE(f.file);
    const std::vector<ExifToolTag>& source = tags.at(paths[2 * k]), &result = tags.at(paths[2 * k + 1]);
    size_t listed = 0;
    for (const ExifToolTag& tag : result) {
      if (tag.name != "DateTimeOriginal" && tag.name != "ModifyDate" && tag.name != "TimeStamp") continue;
      if (*f.stays && tag.group.rfind(f.stays, 0) == 0) continue;
      EXPECT_EQ(tag.value.substr(0, 19), f.now) << tag.group << ":" << tag.name;
      if (tag.group != "Composite") ++listed;
    }
    EXPECT_EQ(changed[k], listed);
    EXPECT_EQ(warnings(result), warnings(source));
  }
}

namespace {
// The first directory entry of Tag with this type and count (below 256) in the TIFF file.
size_t entryOf(const std::string& file, uint16_t tag, uint8_t type, uint8_t count) {
  const bool motorola = file[0] == 'M';
  const char le[8] = {char(tag & 0xFF), char(tag >> 8), char(type), 0, char(count), 0, 0, 0};
  const char be[8] = {char(tag >> 8), char(tag & 0xFF), 0, char(type), 0, 0, 0, char(count)};
  const size_t at = file.find(std::string(motorola ? be : le, 8));
  if (at == std::string::npos) throw std::runtime_error("no such entry");
  return at;
}
void put32(std::string& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + size_t(i)] = char(v >> (8 * i));
}
}  // namespace

// A date field that is not where and what it should be, a directory that points nowhere or back at
// itself, a file cut short, a file with no date field, a container's date that cannot hold the new date:
// nothing is written, and the reason says which field of which directory.
TEST(RawDates, DamagedFilesAreLeftAsTheyWere) {
  const std::string nef = readFile(rawDir() + "Nikon.nef"), tif = readFile(rawDir() + "ExifTool.tif");
  const std::string crw = readFile(rawDir() + "CanonRaw.crw"), x3f = readFile(rawDir() + "Sigma.x3f"),
                    kyocera = readFile(rawDir() + "KyoceraRaw.raw");
  ASSERT_EQ(nef.substr(0, 4), std::string("II*\0", 4));
  // Nikon's IFD0 at 8 holds a DateTimeOriginal of its own, before the Exif directory at 0x572 does.
  const size_t original = entryOf(nef, 0x9003, 2, 20), modified = entryOf(nef, 0x0132, 2, 20),
               exif = entryOf(nef, 0x8769, 4, 1);
  ASSERT_TRUE(original < 0x200 && modified < 0x200 && exif < 0x200);
  const size_t exifNext = 0x572 + 2 + 22 * 12;
  const std::string left = "; the picture is left as it was";
  const auto patched = [](std::string file, const std::function<void(std::string&)>& change) {
    change(file);
    return file;
  };
  const char* const kDate = "2004:06:09 17:02:35";
  const struct {
    const char* what;
    std::string file;
    std::string why;
    const char* date = nullptr;
  } kCases[] = {
      {"a date of another type", patched(nef, [&](std::string& f) { f[original + 2] = 7; }),
       "the DateTimeOriginal of IFD0 at 0x8 is not a 20-byte date text" + left},
      {"a date of 19 bytes", patched(nef, [&](std::string& f) { f[original + 4] = 19; }),
       "the DateTimeOriginal of IFD0 at 0x8 is not a 20-byte date text" + left},
      {"a date beyond the file", patched(nef, [&](std::string& f) { put32(f, original + 8, 0x10000); }),
       "the DateTimeOriginal of IFD0 at 0x8 points at 0x10000, outside its TIFF block" + left},
      {"a date text that is none",
       patched(nef, [&](std::string& f) { f.replace(f.find("2005:08:25 13:09:05"), 10, "2005-08-25"); }),
       "the DateTime of IFD0 at 0x8 holds \"2005-08-25 13:09:05?\", no date text" + left},
      {"an Exif directory beyond the file", patched(nef, [&](std::string& f) { put32(f, exif + 8, 0x7FFFFFF0); }),
       "the Exif directory of IFD0 at 0x8 lies outside its TIFF block" + left},
      {"an Exif directory followed by itself", patched(nef, [&](std::string& f) { put32(f, exifNext, 0x572); }),
       "the directories of the TIFF block at 0x0 loop back to the one at 0x572" + left},
      {"a file cut inside its Exif directory, before its picture data", nef.substr(0, 0x580),
       "TIFF: the strip of IFD0 (18 bytes at offset 6170) runs past the end of the 1408-byte file" + left},
      {"a TIFF without a date", patched(tif, [&](std::string& f) { f[entryOf(f, 0x0132, 2, 20) + 1] = 0x33; }),
       "the file holds no date field to write" + left},
      // SD10 files count their seconds in nine digits until September 2001.
      {"an X3F count of seconds that needs another digit", x3f,
       "the X3F TIME property at 0x38c holds 9 digits; 2001:09:09 01:46:40 takes 10" + left, "2001:09:09 01:46:40"},
      {"a CRW time stamp past 2106", crw, "the CRW time stamp at 0x6a cannot hold 2106:02:07 06:28:16" + left,
       "2106:02:07 06:28:16"},
      {"a CRW time stamp record cut short", patched(crw, [](std::string& f) { f[0x17f8 + 2] = 2; }),
       "CRW: no time stamp record" + left},
      {"a Kyocera date text that is none", patched(kyocera, [](std::string& f) { f[0x21 + 2] = '-'; }),
       "Kyocera RAW: its date field at offset 0x21 holds no date" + left},
  };
  ASSERT_EQ(readFile(rawDir() + "Nikon.nef").substr(exifNext, 4), std::string(4, '\0'));
  ScratchDir dir("rawdamaged");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "picture.nef";
    writeFile(path, c.file);
    std::string why;
    EXPECT_FALSE(writeDate(path, c.date ? c.date : kDate, why));
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(readFile(path) == c.file) << "left as it was";
  }

  // Fields that disagree (IFD0's DateTimeOriginal holds the new date already) are all written: the
  // DateTime and both DateTimeOriginal fields; DateTimeDigitized (at 0x6a4) stays.
  const std::string path = dir / "picture.nef";
  writeFile(path, patched(nef, [&](std::string& f) { f.replace(0x3d6, 19, kDate); }));
  std::string why;
  ASSERT_TRUE(writeDate(path, kDate, why)) << why;
  std::string expected = nef;
  for (size_t at : {0x18a, 0x3d6, 0x690}) expected.replace(at, 19, kDate);
  EXPECT_TRUE(readFile(path) == expected);
}

// The editor tells the kinds apart by their content: a JPEG gets both steps (also a damaged one, and a
// file too short to tell, whose steps then fail with the reason); a TIFF and every raw kind get the
// date only (see EveryDateFieldAndNothingElse); anything else neither.
TEST(RawDates, TheEditorTellsKindsByContent) {
  using Applies = renamer::PictureEditor::Applies;
  const struct {
    const char* what;
    std::string bytes;
    Applies applies;
  } kCases[] = {
      {"a JPEG", readFile(vep::test::photosDir() + "/jpg/Nikon_D70.jpg"), {true, true}},
      {"a JPEG cut after its start", "\xFF\xD8\xFF", {true, true}},
      {"an empty file", "", {true, true}},
      {"a single byte", "I", {true, true}},
      {"a TIFF", readFile(rawDir() + "ExifTool.tif"), {false, true}},
      {"a TIFF cut after its header", readFile(rawDir() + "ExifTool.tif").substr(0, 8), {false, true}},
      {"a PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), {false, false}},
      {"an XMP sidecar", "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>", {false, false}},
      {"a voice memo", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), {false, false}},
  };
  ScratchDir dir("rawkinds");
  const std::unique_ptr<renamer::PictureEditor> editor = renamer::NewJpegEditor();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "picture.jpg";
    writeFile(path, c.bytes);
    const Applies applies = editor->Edits(path);
    EXPECT_EQ(applies.Turn, c.applies.Turn);
    EXPECT_EQ(applies.Date, c.applies.Date);
  }
}

// A write that fails half-way (here the file-size limit, met past the first two of the NEF's three date
// fields, as a disk error would be) leaves the run's working copy part written: it is given up, and the
// picture stays as it was under its old name, with the reason.
TEST(RawDates, AWriteFailingHalfWayPlacesNothing) {
  class Limited : public renamer::PictureEditor {
   public:
    bool Transform(const std::string& Path, renamer::TransformCode Code, std::string& Why) override {
      return inner_->Transform(Path, Code, Why);
    }
    bool WriteDate(const std::string& Path, const std::string& ExifDate, std::string& Why) override {
      rlimit old{};
      ::getrlimit(RLIMIT_FSIZE, &old);
      auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit small = old;
      small.rlim_cur = 0x600;  // between IFD0's fields (0x18a, 0x3d6) and the Exif directory's (0x690)
      ::setrlimit(RLIMIT_FSIZE, &small);
      const bool written = inner_->WriteDate(Path, ExifDate, Why);
      ::setrlimit(RLIMIT_FSIZE, &old);
      std::signal(SIGXFSZ, oldHandler);
      return written;
    }
    Applies Edits(const std::string& Path) override { return inner_->Edits(Path); }

   private:
    std::unique_ptr<renamer::PictureEditor> inner_ = renamer::NewJpegEditor();
  };
  ScratchDir dir("rawhalf");
  const std::string nef = readFile(rawDir() + "Nikon.nef");
  writeFile(dir / "src/n.nef", nef);
  apptest::LoggedModel t;
  t.model.EditorFactory = [] { return std::make_unique<Limited>(); };
  renamer::Settings& c = t.model.Config;
  c.Source = dir / "src/";
  c.Mode = 1;
  c.NameFormat = 1;
  c.FilterExt = ".nef";
  c.HourShift = 1;
  c.CorrectDateTime = true;
  t.model.ScanWithConfig();
  ASSERT_EQ(t.model.Rows().size(), 1u);
  t.log.clear();
  t.model.RenameCheckedFiles();
  EXPECT_EQ(t.textsIn(renamer::kLogError),
            (std::vector<std::string>{" --> Error while writing the EXIF datetime ! the file cannot be written: " +
                                          SysErrorMessage(EFBIG),
                                      " --> Not renamed: the picture is left as it was !"}));
  EXPECT_EQ(apptest::listTree(dir.path()), std::vector<std::string>{"src/n.nef"});
  EXPECT_TRUE(readFile(dir / "src/n.nef") == nef);
  EXPECT_TRUE(t.model.Rows()[0].Checked);
}
