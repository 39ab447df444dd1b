// The debug page's dump of one file: JPEG sections, EXIF tags with the readers' trace, the summaries,
// maker notes, thumbnail directory, comment and IPTC datasets, as the lines of its two memos.
#include <memory>
#include <string>

#include "app/fmainvep/renamer.h"
#include "metadata/dIPTC.h"
#include "metadata/exifdata.h"
#include "platform/classes.h"
#include "platform/sysutils.h"

namespace renamer {

namespace {

// A text with line breaks becomes several memo lines.
void addLines(std::vector<std::string>& memo, const std::string& text) {
  // start is the index of the first character not yet pushed; each break pushes what lies between
  // start and i, then moves start past the break.
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    memo.push_back(text.substr(start, i - start));
    // A "\r\n" pair counts as one break. For "a\r\nb" the "\r" at index 1 pushes "a", i steps to 2
    // and start becomes 3, so "b" follows directly; without the step an empty line would stand
    // between them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The rest is pushed even when it is empty: an empty text gives one empty line, and a text that
  // ends in a break gives an empty last line.
  memo.push_back(text.substr(start));
}

// The heading ends where its dashes start: "EXIF-Trace " keeps a blank before
// them, "MAKER Trace" and "THUMB Trace" do not.
void traceBlock(std::vector<std::string>* trace, const char* heading, const std::string& text) {
  // A null trace means the caller wants no trace, and not even the BEG and END lines are written.
  if (!trace) return;
  addLines(*trace, std::string("-- ") + heading + "-----------BEG ");
  addLines(*trace, text);
  addLines(*trace, std::string("-- ") + heading + "-----------END ");
}

// The entries of one kind of the main list, or of the thumbnail list, in list order, through the
// reader's iterators.
void listEntries(std::vector<std::string>& memo, TImageInfo& info, int kind, bool thumbnail = false) {
  TTagEntry e;
  // The rewind lets each call start at the head of its list. DumpExif and DumpMakerNotes walk the
  // same main list one after the other, with kinds 0 and 1, so the second would otherwise go on
  // from where the first stopped.
  if (thumbnail)
    info.RewindThumbTags();
  else
    info.RewindTags();
  while (thumbnail ? info.NextThumbTag(kind, e) : info.NextTag(kind, e))
    addLines(memo, e.Description + " = " + e.DisplayValue);
}

// Two upper-case digits from the low eight bits, higher bits being dropped: for 0xE1 the shift
// gives 14, "E", and the mask gives 1, "1".
std::string hex2(int code) {
  const char* digits = "0123456789ABCDEF";
  return {digits[(code >> 4) & 15], digits[code & 15]};
}

void DumpSections(const TimgData& Reader, std::vector<std::string>& Memo) {
  addLines(Memo, " ");
  addLines(Memo, "-- SECTION Dump --------BEG");
  addLines(Memo, "File = " + Reader.FilePath);
  addLines(Memo, "Section count = " + IntToStr(Reader.SlotCount));
  // Sections are numbered from 1 in the dump but stored from 0, hence i - 1 below. The second
  // bound keeps the index inside the slot array should SlotCount exceed MaxSlots.
  for (int i = 1; i <= Reader.SlotCount && i <= TimgData::MaxSlots; ++i) {
    const TSection& s = Reader.SectionSlots[size_t(i - 1)];
    addLines(Memo, "    Section[" + IntToStr(i) + "].type = $" + hex2(s.MarkerCode) + " - " +
                       JpegMarkerName(s.MarkerCode) + " (" + IntToStr(s.SegmentSize) + ")");
  }
  addLines(Memo, "-- SECTION Dump --------END");
}

void DumpExif(TimgData& Reader, std::vector<std::string>& Memo, std::vector<std::string>* Trace) {
  addLines(Memo, " ");
  addLines(Memo, "-- EXIF-Data -----------BEG ");
  addLines(Memo, "ErrStr = " + Reader.ErrStr);
  // The error text goes out before this test, so a picture with comment or IPTC data but no EXIF
  // still shows it.
  if (!Reader.ExifFound() || !Reader.ExifInfo) return;
  TImageInfo& info = *Reader.ExifInfo;
  addLines(Memo, info.BigEndian ? "Motorola Byte Order" : "Intel Byte Order");
  traceBlock(Trace, "EXIF-Trace ", info.ExifTrace);
  listEntries(Memo, info, 0);
  addLines(Memo, "-- EXIF-Data -----------END ");
}

// Maker notes have no list of their own: they are the entries of kind 1 in the main list, where
// DumpExif takes kind 0.
void DumpMakerNotes(TimgData& Reader, std::vector<std::string>& Memo, std::vector<std::string>* Trace) {
  if (!Reader.ExifInfo) return;
  TImageInfo& info = *Reader.ExifInfo;
  addLines(Memo, " ");
  addLines(Memo, " -- Maker Specific Data -BEG");
  traceBlock(Trace, "MAKER Trace", info.MakerTrace);
  listEntries(Memo, info, 1);
  addLines(Memo, " -- Maker Specific Data -END ");
}

void DumpThumbnail(TimgData& Reader, std::vector<std::string>& Memo, std::vector<std::string>* Trace) {
  if (!Reader.ExifInfo) return;
  TImageInfo& info = *Reader.ExifInfo;
  addLines(Memo, " ");
  addLines(Memo, " -- Thumbnail Data --BEG");
  // Lines added before an exception stay in the memo, and the rest of the dump carries on after
  // this block.
  try {
    addLines(Memo, "Thumbnail Start = " + IntToStr(info.ThumbStart));
    addLines(Memo, "Thumbnail Length = " + IntToStr(info.ThumbLength));
    traceBlock(Trace, "THUMB Trace", info.ThumbTrace);
    listEntries(Memo, info, 0, true);
  } catch (...) {
    // The block is closed all the same.
  }
  addLines(Memo, " -- Thumbnail Data --END");
}

}  // namespace

// Collects the two memos' lines separately, the data in Dump and the readers' traces in Trace. A
// file that cannot be processed gives both empty; one without metadata gives just the "ProcessFile
// = OK" line.
DebugDump DumpPictureMetadata(const std::string& Path) {
  DebugDump out;
  TimgData reader(255);
  // Set before ProcessFile, so that the level is in force while the picture is being read.
  SetExifTraceLevel(1);  // stays for the rest of the process
  if (!reader.ProcessFile(Path)) return out;
  addLines(out.Dump, Path + " --> ProcessFile = OK");
  if (!reader.MetadataFound()) return out;
  DumpSections(reader, out.Dump);
  DumpExif(reader, out.Dump, &out.Trace);

  // Both conditions are needed: the summaries and the closing notes dereference ExifInfo on the
  // strength of this flag alone.
  const bool exif = reader.ExifFound() && reader.ExifInfo;
  addLines(out.Dump, " ");
  addLines(out.Dump, " -- EXIF Summary -(short)--- ");
  addLines(out.Dump, exif ? reader.ExifInfo->ToString() : std::string());
  addLines(out.Dump, " ");
  addLines(out.Dump, " -- EXIF Summary -(long)---- ");
  addLines(out.Dump, exif ? reader.ExifInfo->SummaryText() : std::string());

  if (exif && reader.ExifInfo->MakerNotesRead) DumpMakerNotes(reader, out.Dump, &out.Trace);
  if (reader.ThumbnailFound()) {
    // The walk comes before the dump, which lists the thumbnail's tags and its trace.
    reader.ExifInfo->WalkThumbnailDirectory();
    DumpThumbnail(reader, out.Dump, &out.Trace);
  } else {
    addLines(out.Dump, "No Thumbnail");
  }

  addLines(out.Dump, " ");
  if (reader.CommentSection) {
    addLines(out.Dump, " ");
    addLines(out.Dump, " Comment Segment Available");
    addLines(out.Dump, reader.CommentAsText());
  } else {
    addLines(out.Dump, "No Comment Segment Available");
  }

  addLines(out.Dump, " ");
  if (reader.IptcSection) {
    TIPTCdata iptc(&reader);
    // The unique_ptr takes ownership of the returned list and frees it at the end of the block,
    // also when an addLines call throws.
    const std::unique_ptr<TStringList> list(iptc.DatasetsToList(reader.IptcSection->Bytes));
    if (list && list->Count() > 0) {
      // The breaks at both ends become empty lines around the heading, since addLines splits the
      // text into three.
      addLines(out.Dump, "\r\n IPTC Segment Available!\r\n");
      for (int i = 0; i < list->Count(); ++i) addLines(out.Dump, list->Get(i));
    }
  } else {
    addLines(out.Dump, "No IPTC Segment Available");
  }

  if (exif) {
    const struct {
      const char* tag;
      const char* label;
    } kNotes[] = {{"MaxApertureValue", " ** Widest Aperture is "},
                  {"ShutterSpeedValue", " ** Response Time is "},
                  {"MeteringMode", " ** Light Meter mode is "}};
    for (const auto& n : kNotes) {
      // A tag without text is left out, so its label does not stand alone.
      const std::string value = reader.ExifInfo->TagText(n.tag);
      if (!value.empty()) addLines(out.Dump, n.label + value);
    }
  }
  return out;
}

}  // namespace renamer
