#pragma once
// Where a picture file keeps its metadata, told from its content rather than its name: the kind of
// file (a JPEG, a TIFF-structured camera raw file, or one of the raw containers of their own), the
// TIFF blocks that hold its EXIF directories, and the shooting-date fields the container keeps
// outside any TIFF block. Nothing is decoded but the few fields a renamer needs; no pixel data is
// read, and every read goes through the caller's Read, so the same walk serves a file on disk, a
// file's bytes read beforehand (a scan's batch) or a buffer.
//
// Every offset, size and count is checked against the file before it is followed, directory and
// box walks are bounded in depth and in number, and a structure that leads outside the file or
// back into itself ends the walk with a reason (Why); no input makes it read out of bounds or run
// without end.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

enum class TRawKind {
  None,     // no kind known here
  Jpeg,     // FF D8: the EXIF block of its first APP1 segment holding one
  Tiff,     // "II"/"MM" and magic 42, or the own magics of ORF ("IIRO", "IIRS", "MMOR") and RW2 ("IIU"):
            // CR2, DNG, NEF/NRW, ARW/SR2/SRF, PEF, 3FR, ERF, KDC/DCR, MOS, IIQ, ORF, RW2, TIFF
  Ciff,     // Canon CRW: "II"/"MM", header length, "HEAPCCDR"; a heap of records, directory at its end
  Raf,      // Fujifilm: "FUJIFILMCCD-RAW ", an embedded JPEG whose EXIF block holds the metadata
  Mrw,      // Minolta: "\0MRM", blocks of which "\0TTW" is a TIFF block
  X3f,      // Sigma/Foveon: "FOVb", sections listed at the file's end; properties, maybe a JPEG with EXIF
  Cr3,      // Canon CR3: ISO media boxes (brand "crx "), TIFF blocks CMT1 to CMT4 in the moov box
  Kyocera,  // Kyocera/Contax N Digital: fixed fields, texts stored reversed ("ARECOYK" at 0x19)
};

struct TRawTiffBlock {
  // What the block's first directory is, and so which table reads it.
  enum class Holds {
    Exif,       // an image directory or an EXIF directory (CR3's CMT1 and CMT2, every other kind's block)
    MakerNote,  // the maker's own directory (CR3's CMT3): not an EXIF directory
    Gps,        // a GPS directory (CR3's CMT4)
  };
  // The TIFF header ("II"/"MM" and its magic) lies at file offset Offset; the block's offsets count
  // from there.
  uint64_t Offset = 0;
  // The bytes the container gives the block (to the file's end when it does not say).
  uint64_t Size = 0;
  Holds What = Holds::Exif;
};

// A shooting date the container keeps itself, outside any TIFF block, as stored: a writer that
// corrects the date in place writes the same encoding over the same Size bytes at Offset.
struct TRawDateField {
  enum class Encoding {
    // CRW's time stamp record (0x180E): a 32-bit count of seconds since 1970-01-01 00:00, the camera's
    // clock read as if it were UTC, in the heap's byte order (BigEndian). Size 4; the record goes on
    // with a 32-bit time zone code and a 32-bit time zone information field, which are not the date.
    CiffSeconds,
    // X3F's TIME property: the same count of seconds as decimal digits, in UTF-16 little-endian code
    // units (two bytes a digit), without its terminating zero. Size is twice the number of digits;
    // a count with another number of digits does not fit in place.
    X3fSecondsText,
    // Kyocera's date text "yyyy:mm:dd hh:mm:ss" (19 ASCII characters) stored last character first.
    // Size 19.
    KyoceraReversedText,
    // CR3's movie, track and media headers (mvhd, tkhd, mdhd: creation and modification times): an
    // unsigned big-endian count of seconds since 1904-01-01 00:00, the camera's clock read as if it
    // were UTC; Size 4 in a version-0 header, 8 in a version-1 header.
    QuickTimeSeconds,
    // CR3's timed metadata time stamp (record type 1 of the CTMD sample): the year as 16 bits little-
    // endian, then one byte each for month, day, hours, minutes, seconds and hundredths. Size 8.
    CtmdTime,
    // The shooting date in the directory of an IIQ file's Phase One container (tag 0x0112): a 32-bit
    // little-endian count of seconds since 1970-01-01 00:00, the camera's clock read as if it were UTC.
    // Size 4.
    PhaseOneSeconds,
  };
  Encoding How = Encoding::CiffSeconds;
  uint64_t Offset = 0;
  uint32_t Size = 0;
  bool BigEndian = false;  // CiffSeconds: the heap's byte order
  std::string What;        // which field it is, for a log line ("CRW time stamp", "mvhd creation time")
};

struct TRawLayout {
  TRawKind Kind = TRawKind::None;
  // Every TIFF block holding the file's EXIF directories, in the order a reader takes them: a TIFF-
  // structured file's whole self (then, with every field asked for, an RW2's embedded preview's EXIF
  // block); CR3's CMT1 (image directory), CMT2 (EXIF directory), CMT3 (maker note), CMT4 (GPS); RAF's
  // TIFF header inside its embedded JPEG's EXIF segment; MRW's TTW block; X3F's embedded JPEG's EXIF
  // block when it has one; a JPEG's EXIF block.
  std::vector<TRawTiffBlock> Blocks;
  // The container's own shooting-date fields: CRW's time stamp record, X3F's TIME property, Kyocera's
  // date text, and with every field asked for CR3's movie, track, media and timed-metadata dates and
  // an IIQ's Phase One date.
  std::vector<TRawDateField> Dates;
  // From the container where it keeps them (CRW, X3F's properties, Kyocera's fields); the date as
  // "yyyy:mm:dd hh:mm:ss". Empty where the container has none: the TIFF blocks hold them.
  std::string Make, Model, DateText;
  // From the container where it keeps an EXIF orientation code; else 0.
  int Orientation = 0;
  // Why nothing was located (Kind None), or what was found damaged; empty when the walk went well.
  std::string Why;
};

// What the walk looks for.
enum class TRawWanted {
  // The TIFF blocks and the container's own make, model and date a reader of the shooting date,
  // the camera and the orientation needs: no box or record beyond them is read (of a CR3's blocks,
  // CMT1 and CMT2).
  Facts,
  // And the picture data checked to end inside the file, as Everything checks them (a file cut short
  // is told): a TIFF-structured file's strips, tiles and JPEG pictures and an RW2's preview, a CR3's
  // boxes (those nested in its movie box too) and its timed metadata's sample, a RAF's raw data. The
  // date fields are walked as Everything walks them, but not kept.
  Checked,
  // And every shooting-date field the container keeps (for a writer of the date).
  Everything,
};

// Reads Size bytes from Offset into Buffer; gives the count read (fewer at the file's end, or where
// the bytes are not at hand), -1 on an error.
using TRawRead = std::function<int64_t(uint64_t Offset, void* Buffer, size_t Size)>;

// Tells the kind of the file of FileSize bytes that Read reads, and where it keeps its metadata,
// into Out (emptied first). Never reads before 0 or past FileSize. True when the kind is known and
// its structure was walked without fault; false with Out.Why otherwise (what was found before a
// fault stays in Out, for a reader; a writer should take none of it).
bool LocateRawLayout(const TRawRead& Read, uint64_t FileSize, TRawLayout& Out,
                     TRawWanted Wanted = TRawWanted::Everything);

// The kind told from a file's first bytes alone (as many of its first kRawSignatureBytes as it has):
// the signature, without a walk of what follows.
inline constexpr size_t kRawSignatureBytes = 32;
TRawKind RawKindOf(std::span<const uint8_t> First);

// The kind's name ("CRW", "CR3", "TIFF" ...), for messages.
const char* RawKindName(TRawKind Kind);

// "yyyy:mm:dd hh:mm:ss" of a count of seconds since 1970-01-01 00:00 taken as UTC (the raw
// containers' clocks); empty when it lies beyond year 9999.
std::string RawSecondsToDateText(uint64_t Seconds);
