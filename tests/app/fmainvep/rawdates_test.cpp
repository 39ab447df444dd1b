// The corrected date written into TIFF files and camera raw files through the renamer's editor: real
// files of one camera of each kind (their image data removed), each redated an hour later in a copy and
// compared with its source byte for byte, through exiftool's dates and warnings, through the imaging
// library's raw reader (and LibRaw's dcraw_emu where it is installed), and through the scan's own reader.
// Damaged files are left byte for byte as they were, with the reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/fmainvep/renamer.h"
#include "imaging/io/filetypes.h"
#include "imaging/io/varadivio.h"
#include "metadata/exifdata.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

using apptest::haveTool;
using apptest::output;
using apptest::quoted;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;

namespace {

std::string rawDir() { return vep::test::photosDir() + "/../raw/"; }

struct ExifToolTag {
  std::string group, name, value;
};
// exiftool's date and time tags of the file ("[Group] Name : value").
std::vector<ExifToolTag> exiftoolDates(const std::string& path) {
  std::vector<ExifToolTag> out;
  const std::string text = output("exiftool -a -G1 -s -time:all " + quoted(path));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    out.push_back({line.substr(1, close - 1), name, line.substr(colon + 3)});
  }
  return out;
}

std::string exiftoolWarnings(const std::string& path) {
  return output("exiftool -validate -warning -a -s3 " + quoted(path));
}

// What the imaging library's raw reader (its TIFF reader for a TIFF) makes of the file: a digest of its
// pixels, or its refusal.
std::string developed(const std::string& path, bool tiff) {
  TVaradIvIO io(nullptr);
  io.LoadFromFileAsType(path, tiff ? ie::fileType::TIFF : ie::fileType::CameraRAW);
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

}  // namespace

// Every kind the editor dates: the date goes into each DateTime and DateTimeOriginal field the file holds
// and nowhere else; every other byte stays, so exiftool finds nothing new to warn about and the raw
// readers develop the same pixels (or refuse the stripped file as before).
TEST(RawDates, EveryDateFieldAndNothingElse) {
  const bool exiftool = haveTool("exiftool"), dcraw = haveTool("dcraw_emu");
  const struct {
    const char* file;
    const char* now;  // an hour after the shooting date
    // exiftool's groups whose dates stay by design: the XMP packet, as in a JPEG.
    const char* stays;
    // LibRaw decodes the stripped NEF's 18-byte raw strip on into the bytes after it, the Exif
    // directory's dates among them: its pixels are those bytes, not a picture.
    bool pixelsAreMetadata;
  } kFiles[] = {
      {"CanonRaw.cr2", "2005:08:03 19:59:18", "", false},
      {"DNG.dng", "2005:08:03 19:59:18", "XMP", false},
      {"ExifTool.tif", "2004:02:20 09:07:49", "", false},
      {"Nikon.nef", "2004:06:09 17:02:35", "", true},
      {"Panasonic.rw2", "2008:08:06 16:21:56", "", false},
  };
  ScratchDir dir("rawdates");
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

    // Each run of changed bytes lies in a field that now holds the new date text.
    const std::string field = std::string(f.now) + '\0';
    std::vector<size_t> fields;
    for (const auto& [from, to] : differences(before, after)) {
      const size_t start = after.rfind(field, from);
      EXPECT_TRUE(start != std::string::npos && start <= from && to <= start + field.size())
          << "bytes " << from << " to " << to << " changed outside a date field";
      if (fields.empty() || fields.back() != start) fields.push_back(start);
    }
    if (std::string(f.file).ends_with(".nef") || std::string(f.file).ends_with(".tif")) {
      EXPECT_EQ(shootingDate(path), f.now);
    }
    if (!exiftool) continue;
    // exiftool shows the new date in every DateTimeOriginal and ModifyDate it finds, but those whose place
    // is left alone by design, and finds one changed field for each tag it lists of the file's own.
    size_t listed = 0;
    for (const ExifToolTag& tag : exiftoolDates(path)) {
      if (tag.name != "DateTimeOriginal" && tag.name != "ModifyDate") continue;
      if (*f.stays && tag.group.rfind(f.stays, 0) == 0) continue;
      EXPECT_EQ(tag.value.substr(0, 19), f.now) << tag.group << ":" << tag.name;
      if (tag.group != "Composite") ++listed;
    }
    EXPECT_EQ(fields.size(), listed);
    EXPECT_EQ(exiftoolWarnings(path), exiftoolWarnings(source));
    const bool tiff = std::string(f.file).ends_with(".tif");
    EXPECT_EQ(developed(path, tiff), developed(source, tiff));
    if (dcraw && !f.pixelsAreMetadata) {
      EXPECT_EQ(dcrawEmu(path), dcrawEmu(source));
    }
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
// itself, a file cut short, a file with no date field: nothing is written, and the reason says which
// field of which directory.
TEST(RawDates, DamagedFilesAreLeftAsTheyWere) {
  const std::string nef = readFile(rawDir() + "Nikon.nef"), tif = readFile(rawDir() + "ExifTool.tif");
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
  const struct {
    const char* what;
    std::string file;
    std::string why;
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
      {"a file cut inside its Exif directory", nef.substr(0, 0x580),
       "the Exif directory at 0x572 runs past the end of its TIFF block" + left},
      {"a TIFF without a date", patched(tif, [&](std::string& f) { f[entryOf(f, 0x0132, 2, 20) + 1] = 0x33; }),
       "the file holds no date field to write" + left},
  };
  ASSERT_EQ(readFile(rawDir() + "Nikon.nef").substr(exifNext, 4), std::string(4, '\0'));
  ScratchDir dir("rawdamaged");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "picture.nef";
    writeFile(path, c.file);
    std::string why;
    EXPECT_FALSE(writeDate(path, "2004:06:09 17:02:35", why));
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(readFile(path) == c.file) << "left as it was";
  }

  // Fields that disagree (IFD0's DateTimeOriginal holds the new date already) are all written: the
  // DateTime and both DateTimeOriginal fields; DateTimeDigitized (at 0x6a4) stays.
  const std::string path = dir / "picture.nef";
  writeFile(path, patched(nef, [](std::string& f) { f.replace(0x3d6, 19, "2004:06:09 17:02:35"); }));
  std::string why;
  ASSERT_TRUE(writeDate(path, "2004:06:09 17:02:35", why)) << why;
  std::string expected = nef;
  for (size_t at : {0x18a, 0x3d6, 0x690}) expected.replace(at, 19, "2004:06:09 17:02:35");
  EXPECT_TRUE(readFile(path) == expected);
}
