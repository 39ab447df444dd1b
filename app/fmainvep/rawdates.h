#pragma once
// The corrected date written into TIFF files and camera raw files. Such a file is never rebuilt: each
// date field it holds is edited where it stands, at its own length, so that every other byte (maker
// notes, previews, strips and the offsets that point at them) stays where it was.
#include <cstdint>
#include <string>

namespace renamer {

// What a picture file is, told by its first bytes, whatever its name says.
enum class PictureKind {
  Unknown,  // too short to tell, or unreadable
  Jpeg,     // starts with its start of image, damaged or not
  Raw,      // a TIFF, or a camera raw file of a kind the raw layout knows (metadata/rawlayout.h)
  Other,
};
PictureKind KindOfPicture(const std::string& Path);
// Why a file of Size bytes whose name says it is a picture holds none that can be read: "the file is
// empty", or "the file holds no picture of the kind its name says".
inline std::string WhyNoPicture(int64_t Size) {
  return Size == 0 ? "the file is empty" : "the file holds no picture of the kind its name says";
}

// Writes ExifDate ("yyyy:mm:dd hh:mm:ss") into every DateTime and DateTimeOriginal of the file's TIFF
// blocks (IFD0 and the chain after it, their SubIFDs and Exif directories, and the EXIF blocks of the
// JPEG pictures embedded in them), as into a JPEG's, and into the shooting date the container keeps
// itself (CRW's time stamp, X3F's TIME property, Kyocera's date text, CR3's timed-metadata time stamp,
// an IIQ's Phase One date). DateTimeDigitized, the maker notes and CR3's movie headers stay as they are.
// Every field is found and checked before the first byte is written; a file with a field that is not
// where and what it should be, or with none at all, is left byte for byte as it was and Why says which
// and why. A file pending in this thread's placement batch (the working copy of a run) is edited
// in place, through one open; any other through a copy that takes its place once complete on the disk.
bool WriteRawDates(const std::string& Path, const std::string& ExifDate, std::string& Why);

}  // namespace renamer
