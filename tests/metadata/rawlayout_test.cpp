// Where each kind of camera raw file keeps its metadata: the real files of tests/metadata/raw against
// what exiftool reads in them, containers built byte by byte with their faults, and every sample cut
// short and damaged.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "metadata/rawlayout.h"
#include "tests/metadata/exifdata_builders.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {

std::string rawDir() { return vep::test::sourceDir() + "/tests/metadata/raw"; }

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Locates in Bytes, every read checked to lie inside them.
bool locate(const std::string& bytes, TRawLayout& out, TRawWanted wanted = TRawWanted::Everything, int* reads = nullptr) {
  int count = 0;
  const bool ok = LocateRawLayout(
      [&](uint64_t offset, void* buffer, size_t size) -> int64_t {
        ++count;
        EXPECT_LE(offset, bytes.size());
        EXPECT_LE(size, bytes.size() - std::min<uint64_t>(offset, bytes.size()));
        const size_t n = offset >= bytes.size() ? 0 : std::min(size, bytes.size() - size_t(offset));
        if (n) std::memcpy(buffer, bytes.data() + offset, n);
        return int64_t(n);
      },
      bytes.size(), out, wanted);
  if (reads) *reads = count;
  return ok;
}

uint64_t number(const std::string& bytes, uint64_t at, size_t size, bool be) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint64_t b = uint8_t(bytes[at + i]);
    v |= be ? b << (8 * (size - 1 - i)) : b << (8 * i);
  }
  return v;
}

// A date field read as its encoding says, as "yyyy:mm:dd hh:mm:ss".
std::string decode(const std::string& bytes, const TRawDateField& d) {
  using E = TRawDateField::Encoding;
  switch (d.How) {
    case E::CiffSeconds:
    case E::PhaseOneSeconds:
      return RawSecondsToDateText(number(bytes, d.Offset, d.Size, d.BigEndian));
    case E::QuickTimeSeconds:
      return RawSecondsToDateText(number(bytes, d.Offset, d.Size, true) - 2082844800);
    case E::X3fSecondsText: {
      uint64_t seconds = 0;
      for (uint32_t i = 0; i < d.Size; i += 2) seconds = seconds * 10 + uint64_t(bytes[d.Offset + i] - '0');
      return RawSecondsToDateText(seconds);
    }
    case E::KyoceraReversedText:
      return std::string(bytes.rbegin() + std::ptrdiff_t(bytes.size() - d.Offset - d.Size), bytes.rend() - std::ptrdiff_t(d.Offset));
    case E::CtmdTime: {
      char text[32];
      const uint8_t* t = reinterpret_cast<const uint8_t*>(bytes.data() + d.Offset);
      std::snprintf(text, sizeof text, "%04u:%02u:%02u %02u:%02u:%02u", unsigned(t[0] | t[1] << 8), t[2], t[3], t[4], t[5], t[6]);
      return text;
    }
  }
  return {};
}

}  // namespace

// Each sample's kind, its TIFF blocks (each opening with a TIFF header) and its container's own date
// fields, which read as their encodings say give the date exiftool reads in the file.
TEST(RawLayout, LocatesEverySample) {
  const struct {
    const char* file;
    TRawKind kind;
    uint64_t firstBlock;  // offset of the first TIFF block; ~0 for none
    size_t blocks;        // with every field asked for
    size_t dates;
    const char* make;     // from the container; "" where the TIFF blocks hold it
    const char* model;
    const char* date;     // exiftool's DateTimeOriginal
  } kCases[] = {
      {"CanonRaw.cr2", TRawKind::Tiff, 0, 1, 0, "", "", "2005:08:03 18:59:18"},
      {"CanonRaw.cr3", TRawKind::Cr3, 0x128, 4, 19, "", "", "2018:02:21 12:08:56"},
      {"CanonRaw.crw", TRawKind::Ciff, ~uint64_t(0), 0, 1, "Canon", "Canon EOS DIGITAL REBEL", "2003:11:10 17:39:26"},
      {"DNG.dng", TRawKind::Tiff, 0, 1, 0, "", "", "2005:08:03 18:59:18"},
      {"ExifTool.tif", TRawKind::Tiff, 0, 1, 0, "", "", ""},
      {"FujiFilm.raf", TRawKind::Raf, 0xA0, 1, 0, "", "", "2007:05:22 13:58:30"},
      {"KyoceraRaw.raw", TRawKind::Kyocera, ~uint64_t(0), 0, 1, "KYOCERA", "N DIGITAL", "2005:07:16 18:14:30"},
      {"Minolta.mrw", TRawKind::Mrw, 0x30, 1, 0, "", "", "2004:11:18 23:14:58"},
      {"Nikon.nef", TRawKind::Tiff, 0, 1, 0, "", "", "2004:06:09 16:02:35"},
      {"Panasonic.rw2", TRawKind::Tiff, 0, 2, 0, "", "", "2008:08:06 15:21:56"},
      {"PhaseOne.iiq", TRawKind::Tiff, 0, 1, 1, "", "", "2013:06:19 15:44:21"},
      {"Sigma.x3f", TRawKind::X3f, ~uint64_t(0), 0, 1, "SIGMA", "SIGMA SD10", "2001:01:01 00:36:35"},
      {"SigmaDP2.x3f", TRawKind::X3f, 0x130, 1, 1, "SIGMA", "SIGMA DP2", "2009:11:28 13:05:20"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = readAll(rawDir() + "/" + c.file);
    ASSERT_FALSE(bytes.empty());
    TRawLayout facts, all;
    int factReads = 0, allReads = 0;
    ASSERT_TRUE(locate(bytes, facts, TRawWanted::Facts, &factReads)) << facts.Why;
    ASSERT_TRUE(locate(bytes, all, TRawWanted::Everything, &allReads)) << all.Why;
    TRawLayout checked;
    EXPECT_TRUE(locate(bytes, checked, TRawWanted::Checked)) << checked.Why;
    EXPECT_EQ(all.Kind, c.kind);
    EXPECT_EQ(all.Why, "");
    ASSERT_EQ(all.Blocks.size(), c.blocks);
    EXPECT_EQ(facts.Blocks.empty() ? ~uint64_t(0) : facts.Blocks[0].Offset, c.firstBlock);
    EXPECT_EQ(facts.Blocks.size(), all.Blocks.size() - (c.kind == TRawKind::Cr3 ? 2 : c.kind == TRawKind::Tiff ? c.blocks - 1 : 0));
    EXPECT_LE(factReads, allReads);
    for (const TRawTiffBlock& b : all.Blocks) {
      ASSERT_LE(b.Offset + b.Size, bytes.size());
      EXPECT_TRUE(bytes.compare(b.Offset, 2, "II") == 0 || bytes.compare(b.Offset, 2, "MM") == 0) << b.Offset;
    }
    EXPECT_EQ(all.Make, c.make);
    EXPECT_EQ(all.Model, c.model);
    if (*c.make) {
      EXPECT_EQ(all.DateText, c.date);
    }
    ASSERT_EQ(all.Dates.size(), c.dates);
    for (const TRawDateField& d : all.Dates) {
      SCOPED_TRACE(d.What);
      ASSERT_LE(d.Offset + d.Size, bytes.size());
      EXPECT_EQ(decode(bytes, d), c.date);
    }
  }
  // CR3: its image directory first, then its EXIF directory, maker note and GPS directory.
  TRawLayout cr3;
  ASSERT_TRUE(locate(readAll(rawDir() + "/CanonRaw.cr3"), cr3));
  ASSERT_EQ(cr3.Blocks.size(), 4u);
  EXPECT_EQ(cr3.Blocks[1].What, TRawTiffBlock::Holds::Exif);
  EXPECT_EQ(cr3.Blocks[2].What, TRawTiffBlock::Holds::MakerNote);
  EXPECT_EQ(cr3.Blocks[3].What, TRawTiffBlock::Holds::Gps);
}

// The kinds by their first bytes alone: the TIFF magics of the raw kinds that have their own, the
// containers' signatures, and what comes close to them without being one.
TEST(RawLayout, KindsByTheirFirstBytes) {
  const struct {
    std::string head;
    TRawKind kind;
  } kCases[] = {
      {std::string("II*\0", 4), TRawKind::Tiff},        {std::string("MM\0*", 4), TRawKind::Tiff},
      {"IIRO", TRawKind::Tiff},                         {"IIRS", TRawKind::Tiff},
      {"MMOR", TRawKind::Tiff},                         {std::string("IIU\0", 4), TRawKind::Tiff},
      {std::string("II+\0", 4), TRawKind::None},        {"MMRO", TRawKind::None},
      {std::string("II\x1a\0\0\0HEAPCCDR", 14), TRawKind::Ciff},
      {"\xFF\xD8", TRawKind::Jpeg},                     {"FUJIFILMCCD-RAW 0201", TRawKind::Raf},
      {std::string("\0MRM", 4), TRawKind::Mrw},          {"FOVb", TRawKind::X3f},
      {std::string("\0\0\0\x18" "ftypcrx ", 12), TRawKind::Cr3},
      {std::string("\0\0\0\x18" "ftypheic", 12), TRawKind::None},
      {std::string(25, '\0') + "ARECOYK", TRawKind::Kyocera},
      {"II", TRawKind::None},                           {"", TRawKind::None},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(RawKindOf({reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()}), c.kind);
  }
}

namespace {
void put16(std::string& s, uint16_t v, bool be = false) {
  s += char(be ? v >> 8 : v);
  s += char(be ? v : v >> 8);
}
void put32(std::string& s, uint32_t v, bool be = false) {
  for (int i = 0; i < 4; ++i) s += char(be ? v >> (24 - 8 * i) : v >> (8 * i));
}
std::string box(const char* type, const std::string& body, int64_t size = -1) {
  std::string s;
  put32(s, uint32_t(size >= 0 ? size : int64_t(body.size() + 8)), true);
  return s + type + body;
}
// A CRW file: header, then a root heap of Records (its data first, then its directory and offset).
std::string ciff(const std::string& data, std::initializer_list<std::array<uint32_t, 3>> records, int64_t dirOffset = -1) {
  std::string s = "II";
  put32(s, 26);
  s += "HEAPCCDR";
  put32(s, 0x10002);
  put32(s, 0);
  put32(s, 0);
  std::string heap = data;
  put16(heap, uint16_t(records.size()));
  for (const auto& r : records) {
    put16(heap, uint16_t(r[0]));
    put32(heap, r[1]);
    put32(heap, r[2]);
  }
  put32(heap, uint32_t(dirOffset >= 0 ? dirOffset : int64_t(data.size())));
  return s + heap;
}
}  // namespace

// Containers whose offsets, sizes or nesting lead outside the file or back into themselves: the walk
// ends with the reason, and nothing is located.
TEST(RawLayout, DamagedContainersEndWithAReason) {
  std::string x3fFar = "FOVb";
  put32(x3fFar, 0x20002);
  x3fFar += std::string(40, '\0');
  put32(x3fFar, 5000);
  std::string mrw = std::string("\0MRM", 4);
  put32(mrw, 16, true);
  mrw += std::string("\0TTW", 4);
  put32(mrw, 400, true);
  mrw += std::string(8, '\0');
  std::string raf = "FUJIFILMCCD-RAW 0201FF392201";
  raf.resize(0x54, '\0');
  put32(raf, 0x60, true);
  put32(raf, 0x1000, true);
  raf.resize(0x80, '\0');
  std::string cr3 = box("ftyp", std::string("crx \0\0\0\1crx isom", 16));
  const struct {
    const char* name;
    std::string bytes;
    const char* why;
  } kCases[] = {
      {"empty file", "", "an empty file"},
      {"unknown kind", "GIF89a and more", "no kind of picture"},
      {"CRW heap holding itself", ciff(std::string(8, 'x'), {{0x300A, 8 + 2 + 10 + 4, 0}}), "holds itself"},
      {"CRW directory beyond its heap", ciff("", {{0x180E, 0, 12}}, 4000), "outside its"},
      {"CRW time stamp beyond its heap", ciff("", {{0x180E, 0, 0x7FFFFFF0}}), "runs outside its heap"},
      {"CRW without a time stamp", ciff(std::string("Canon\0EOS\0", 10), {{0x080A, 10, 0}}), "no time stamp"},
      {"CR3 box beyond the file", cr3 + box("moov", "", 1 << 20), "runs outside its parent"},
      {"CR3 box shorter than its header", cr3 + box("moov", "", 4), "runs outside its parent"},
      {"CR3 without its blocks", cr3 + box("moov", box("free", "")), "no CMT1"},
      {"CR3 without a movie", cr3, "no moov box"},
      {"X3F directory beyond the file", x3fFar, "outside the"},
      {"MRW block beyond the header", mrw, "runs past the header's end"},
      {"RAF JPEG beyond the file", raf, "runs past the end"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TRawLayout out;
    EXPECT_FALSE(locate(c.bytes, out));
    EXPECT_NE(out.Why.find(c.why), std::string::npos) << out.Why;
    EXPECT_TRUE(out.Dates.empty());
  }
}

// A file cut short keeps its directories whole at its start and ends inside or before the picture data they
// point at: a reader still locates its metadata, and the walk of everything says which piece runs past the
// end (an offset of 0xFFFFFFFF is no place at all: the samples whose image data were taken out keep it).
TEST(RawLayout, PictureDataPastTheEndIsTold) {
  using vep::test::meta::Entry;
  using vep::test::meta::Ifd;
  using vep::test::meta::TiffBlock;
  auto tiff = [](std::vector<Ifd> ifds) {
    TiffBlock t(false);
    for (Ifd& d : ifds) t.add(std::move(d));
    return t.bytes();
  };
  const std::string tiles = tiff({{{Entry::shorts(0x0142, {16}), Entry::shorts(0x0143, {16}), Entry::longs(0x0144, {8, 5000}),
                                     Entry::longs(0x0145, {10, 50})}}});
  // An image reads its pixels by one kind of offsets, tiles when it has a tile size: a table of the
  // other kind beside them is read by nobody, cut or not (as libtiff reads such files).
  const std::string strayTiles = tiff({{{Entry::longs(0x0111, {8}), Entry::longs(0x0117, {10}), Entry::raw(0x0144, 4, 4, 9000),
                                          Entry::longs(0x0145, {1, 1, 1, 1})}}});
  const std::string strayStrips = tiff({{{Entry::shorts(0x0142, {16}), Entry::shorts(0x0143, {16}), Entry::longs(0x0144, {8}),
                                           Entry::longs(0x0145, {10}), Entry::raw(0x0111, 4, 4, 9000),
                                           Entry::longs(0x0117, {1, 1, 1, 1})}}});
  const std::string tilesCut = tiff({{{Entry::shorts(0x0142, {16}), Entry::shorts(0x0143, {16}), Entry::raw(0x0144, 4, 4, 9000),
                                        Entry::longs(0x0145, {1, 1, 1, 1}), Entry::longs(0x0111, {8}), Entry::longs(0x0117, {10})}}});
  const std::string subStrip =
      tiff({{{Entry::pointer(0x014A, 1)}}, {{Entry::shorts(0x0111, {5000}), Entry::shorts(0x0117, {10})}}});
  Ifd first{{Entry::ascii(0x0132, "2009:10:26 14:30:05")}};
  first.next = 1;
  const std::string jpeg = tiff({first, {{Entry::longs(0x0201, {5000}), Entry::longs(0x0202, {10})}}});
  const std::string table = tiff({{{Entry::raw(0x0111, 4, 4, 9000), Entry::longs(0x0117, {1, 1, 1, 1})}}});
  const std::string taken = tiff({{{Entry::longs(0x0111, {0xFFFFFFFF}), Entry::longs(0x0117, {20511792})}}});
  // The sample's media data box gives its size in 64 bits, after its type.
  std::string cr3 = readAll(rawDir() + "/CanonRaw.cr3");
  const size_t mdat = cr3.find("mdat") - 4;
  ASSERT_EQ(number(cr3, mdat, 4, true), 1u);
  const uint64_t mdatSize = number(cr3, mdat + 8, 8, true) + 1000;
  for (int i = 0; i < 8; ++i) cr3[mdat + 8 + size_t(i)] = char(mdatSize >> (56 - 8 * i));
  auto cut = [](const char* file, size_t size) { return readAll(rawDir() + "/" + file).substr(0, size); };
  // A CR3 cut just before its media data keeps every box it has whole; its timed metadata's sample
  // lies in the media data. And one whose movie header claims more bytes than its movie box holds.
  const std::string cr3Whole = readAll(rawDir() + "/CanonRaw.cr3");
  const size_t wholeMdat = cr3Whole.find("mdat") - 4, mvhd = cr3Whole.find("mvhd") - 4;
  std::string cr3Nested = cr3Whole;
  for (int i = 0; i < 4; ++i) cr3Nested[mvhd + size_t(i)] = '\xFF';
  const struct {
    const char* name;
    std::string bytes;
    std::string why;  // "" when the whole layout is found
  } kCases[] = {
      {"a NEF cut before its last strip", cut("Nikon.nef", 6100),
       "TIFF: the strip of IFD0 (18 bytes at offset 6170) runs past the end of the 6100-byte file"},
      {"a CR2 cut inside its preview", cut("CanonRaw.cr2", 8700),
       "TIFF: the strip of IFD0 (26 bytes at offset 8680) runs past the end of the 8700-byte file"},
      {"a RAF cut inside its raw data", cut("FujiFilm.raf", 38420),
       "RAF: the raw data (22 bytes at offset 38408) runs past the end of the 38420-byte file"},
      {"a CR3 whose media data run on past its end", cr3,
       "CR3: box mdat at offset " + std::to_string(mdat) + ", " + std::to_string(mdatSize) +
           " bytes long, runs past the end of the 52502-byte file"},
      {"a CR3 cut before its media data", cr3Whole.substr(0, wholeMdat),
       "CR3: the CTMD sample (41036 bytes at offset 11466) runs past the end of the file"},
      {"a CR3 box inside its movie box past its parent", cr3Nested,
       "CR3: box mvhd at offset " + std::to_string(mvhd) + ", 4294967295 bytes long, runs outside its parent"},
      {"tiles", tiles, "TIFF: tile 2 of 2 of IFD0 (50 bytes at offset 5000) runs past the end of the " +
                           std::to_string(tiles.size()) + "-byte file"},
      {"a SubIFD's strip", subStrip, "TIFF: the strip of SubIFD0 of IFD0 (10 bytes at offset 5000) runs past the end of the " +
                                         std::to_string(subStrip.size()) + "-byte file"},
      {"the JPEG picture of IFD1", jpeg, "TIFF: the JPEG picture of IFD1 (10 bytes at offset 5000) runs past the end of the " +
                                             std::to_string(jpeg.size()) + "-byte file"},
      {"a table of strip offsets beyond the file", table,
       "TIFF: IFD0's table of strip offsets (16 bytes at offset 9000) runs past the end of the " +
           std::to_string(table.size()) + "-byte file"},
      {"an offset of 0xFFFFFFFF", taken, ""},
      {"a strip image's stray table of tile offsets beyond the file", strayTiles, ""},
      {"a tiled image's stray table of strip offsets beyond the file", strayStrips, ""},
      {"a tiled image's table of tile offsets beyond the file", tilesCut,
       "TIFF: IFD0's table of tile offsets (16 bytes at offset 9000) runs past the end of the " +
           std::to_string(tilesCut.size()) + "-byte file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TRawLayout facts;
    EXPECT_TRUE(locate(c.bytes, facts, TRawWanted::Facts)) << facts.Why;
    // A reader that checks the layout is told what a writer of the date is told.
    for (TRawWanted wanted : {TRawWanted::Checked, TRawWanted::Everything}) {
      TRawLayout all;
      EXPECT_EQ(locate(c.bytes, all, wanted), c.why.empty());
      EXPECT_EQ(all.Why, c.why);
    }
  }
}

// Every sample (and the damaged inputs of the metadata corpus, where the fuzz target's finds go) cut at
// many lengths and with bytes flipped all through it: each walk ends, reads only
// inside the file (locate checks every read) a bounded number of times, and whatever it locates lies
// inside the file; a walk that fails says why.
TEST(RawLayout, CutAndDamagedSamplesStayInBounds) {
  int failed = 0;
  std::vector<fs::path> files;
  for (const std::string& dir : {rawDir(), vep::test::sourceDir() + "/tests/metadata/corpus"})
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() != ".md") files.push_back(e.path());
  for (const fs::path& file : files) {
    const std::string whole = readAll(file.string());
    SCOPED_TRACE(file.filename().string());
    std::vector<std::string> inputs{whole};
    for (size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 97) inputs.push_back(whole.substr(0, cut));
    for (size_t at = 0; at < whole.size(); at += 1 + whole.size() / 211)
      for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
        std::string damaged = whole;
        damaged[at] = char(damaged[at] ^ flip);
        inputs.push_back(damaged);
      }
    for (const std::string& bytes : inputs) {
      for (TRawWanted wanted : {TRawWanted::Facts, TRawWanted::Checked, TRawWanted::Everything}) {
        TRawLayout out;
        int reads = 0;
        const bool ok = locate(bytes, out, wanted, &reads);
        EXPECT_LE(reads, 4097);
        if (!ok) {
          EXPECT_FALSE(out.Why.empty());
          ++failed;
        }
        for (const TRawTiffBlock& b : out.Blocks) EXPECT_LE(b.Offset + b.Size, bytes.size());
        for (const TRawDateField& d : out.Dates) EXPECT_LE(d.Offset + d.Size, bytes.size());
      }
    }
  }
  EXPECT_GT(failed, 100);
}
