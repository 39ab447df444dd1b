// The debug page's dump as lines, without a window: the blocks of a bare JPEG with a comment, of
// camera files with maker notes, thumbnail, comment and IPTC, and of a path that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/fmainvep/renamer.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

using apptest::ScratchDir;
using apptest::writeFile;
using Lines = std::vector<std::string>;

namespace {
// The name is relative to the jpg folder and may itself hold a subfolder, as "xmp/BlueSquare.jpg"
// does below.
std::string photo(const std::string& name) { return vep::test::photosDir() + "/jpg/" + name; }

// Compares whole lines, so a heading given without its trailing space, or only part of a line, is
// not found.
bool has(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// The lines from the one equal to first up to and including the one equal to last.
Lines block(const Lines& lines, const std::string& first, const std::string& last) {
  // If first is missing, b is already the end, so the second search finds nothing either. A
  // missing marker, or a last that occurs only before first, therefore gives an empty result,
  // which the tests take as "block not there".
  auto b = std::find(lines.begin(), lines.end(), first);
  auto e = std::find(b, lines.end(), last);
  return e == lines.end() ? Lines{} : Lines(b, e + 1);
}
}  // namespace

TEST(DebugDump, FileWithOnlyAComment) {
  ScratchDir dir("dump");
  // The bytes contain zeros, so each literal below needs its length spelled out; without it the
  // string would stop at the first zero. When editing a segment, change that length and the
  // segment's own length field together.
  const std::string path = dir / "note.jpg";
  // SOI, a comment, a frame header and the start of a scan.
  writeFile(path, std::string("\xFF\xD8\xFF\xFE\x00\x07hello", 11) +
                      std::string("\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13) +
                      std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\xFF\xD9", 12));
  const renamer::DebugDump d = renamer::DumpPictureMetadata(path);
  // The whole dump is compared, so order, blank lines and trailing spaces all count. The bracketed
  // sizes are the segments' length fields, which include their own two bytes but not the marker: 2
  // + 5 for "hello" gives 7. Without EXIF data the BEG heading has no matching END line, so
  // block() would return nothing here.
  EXPECT_EQ(d.Dump, (Lines{path + " --> ProcessFile = OK",
                           " ",
                           "-- SECTION Dump --------BEG",
                           "File = " + path,
                           "Section count = 3",
                           "    Section[1].type = $FE - Comment (7)",
                           "    Section[2].type = $C0 - Baseline (11)",
                           "    Section[3].type = $DA - Start of Scan (8)",
                           "-- SECTION Dump --------END",
                           " ",
                           "-- EXIF-Data -----------BEG ",
                           "ErrStr = <none>",
                           " ",
                           " -- EXIF Summary -(short)--- ",
                           "",
                           " ",
                           " -- EXIF Summary -(long)---- ",
                           "",
                           "No Thumbnail",
                           " ",
                           " ",
                           " Comment Segment Available",
                           "hello",
                           " ",
                           "No IPTC Segment Available"}));
  EXPECT_TRUE(d.Trace.empty());
}

TEST(DebugDump, CameraFilesShowEveryBlock) {
  const renamer::DebugDump d = renamer::DumpPictureMetadata(photo("Canon_PowerShot_S40.jpg"));
  ASSERT_FALSE(d.Dump.empty());
  const Lines exif = block(d.Dump, "-- EXIF-Data -----------BEG ", "-- EXIF-Data -----------END ");
  ASSERT_FALSE(exif.empty());
  // Index 0 is the heading itself, so the block's content starts at 1.
  EXPECT_EQ(exif[1], "ErrStr = <none>");
  EXPECT_EQ(exif[2], "Intel Byte Order");
  EXPECT_TRUE(has(exif, "Make = Canon"));
  EXPECT_TRUE(has(exif, "Date Time Original = 2003:12:14 12:01:44"));
  const Lines maker = block(d.Dump, " -- Maker Specific Data -BEG", " -- Maker Specific Data -END ");
  // The two headings count as well: more than 4 means at least three lines between them.
  EXPECT_GT(maker.size(), 4u);
  const Lines thumb = block(d.Dump, " -- Thumbnail Data --BEG", " -- Thumbnail Data --END");
  // Fatal, unlike the check above, because thumb[1] is read next.
  ASSERT_GT(thumb.size(), 4u);
  EXPECT_EQ(thumb[1].rfind("Thumbnail Start = ", 0), 0u);
  EXPECT_TRUE(has(thumb, "Compression = Jpeg"));
  EXPECT_TRUE(has(d.Dump, "No Comment Segment Available"));
  EXPECT_TRUE(has(d.Dump, "No IPTC Segment Available"));
  // The trace of each block, at trace level 1, with tag numbers, sizes and positions.
  for (const char* heading : {"-- EXIF-Trace -----------", "-- MAKER Trace-----------", "-- THUMB Trace-----------"}) {
    EXPECT_TRUE(has(d.Trace, std::string(heading) + "BEG ")) << heading;
    EXPECT_TRUE(has(d.Trace, std::string(heading) + "END ")) << heading;
  }
  // One line that starts with a tag number and carries both a size and a position is enough; the
  // values are left open.
  const auto traced = std::find_if(d.Trace.begin(), d.Trace.end(), [](const std::string& l) {
    return l.rfind("tag[$", 0) == 0 && l.find(" [size: ") != std::string::npos && l.find(" [start: ") != std::string::npos;
  });
  EXPECT_NE(traced, d.Trace.end());
  // An element holding a line break would be several lines in one, which the whole-line searches
  // of has() and block() would miss.
  for (const std::string& line : d.Dump) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;

  // The same file twice gives the same text.
  const renamer::DebugDump again = renamer::DumpPictureMetadata(photo("Canon_PowerShot_S40.jpg"));
  // Differs if anything from the earlier call carries over into the next one.
  EXPECT_EQ(again.Dump, d.Dump);
  EXPECT_EQ(again.Trace, d.Trace);

  const renamer::DebugDump nikon = renamer::DumpPictureMetadata(photo("Nikon_D70.jpg"));
  // Not empty only if the comment's text comes after its heading, an order that two calls of has()
  // would not check.
  EXPECT_FALSE(block(nikon.Dump, " Comment Segment Available", "comment in GIMP 2.4.5").empty());
}

TEST(DebugDump, IptcDatasets) {
  const renamer::DebugDump d = renamer::DumpPictureMetadata(photo("xmp/BlueSquare.jpg"));
  const Lines iptc = block(d.Dump, "", " IPTC Segment Available!");
  // The search starts at the first empty line of the dump, so a size of 2 means that this line
  // stands directly before the heading. It also proves the heading exists, which the iterator
  // arithmetic below relies on.
  ASSERT_EQ(iptc.size(), 2u);
  const auto at = std::find(d.Dump.begin(), d.Dump.end(), " IPTC Segment Available!");
  ASSERT_LT(at + 2, d.Dump.end());
  EXPECT_EQ(*(at + 1), "");
  // Only the separator of the first dataset's line is checked, not its name or value.
  EXPECT_NE((at + 2)->find(" = "), std::string::npos) << *(at + 2);
}

TEST(DebugDump, UnreadablePathShowsNothing) {
  const renamer::DebugDump d = renamer::DumpPictureMetadata("/nonexistent/folder/a.jpg");
  // Not even the "ProcessFile" line that opens the dump of a readable file is given.
  EXPECT_TRUE(d.Dump.empty());
  EXPECT_TRUE(d.Trace.empty());
}
