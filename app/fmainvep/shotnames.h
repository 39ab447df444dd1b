#pragma once
// How the files of one shot go by one name: the name before the extension (IMG_0006 of IMG_0006.NEF, and
// IMG_0006.NEF of the sidecar IMG_0006.NEF.xmp written after it), compared without case where no file of the
// same case is there (img_0006.xmp beside IMG_0006.CR2).
#include <string>
#include <string_view>

#include "platform/sysutils.h"

namespace renamer::shotnames {

// Where the extension starts: at the last "." of the name part, or at the end when there is none (as
// ExtractFileExt tells it).
inline size_t extensionAt(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  return dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ? name.size() : dot;
}
// The extension with its dot ("" when none) and the name before it.
inline std::string_view extensionOf(std::string_view name) { return name.substr(extensionAt(name)); }
inline std::string_view baseOf(std::string_view name) { return name.substr(0, extensionAt(name)); }

// The new name without the extension the file had: the stem the rule gave it (year folder included).
inline std::string_view newBaseOf(std::string_view name, std::string_view newName) {
  const std::string_view ext = extensionOf(name);
  if (newName.size() >= ext.size() && newName.substr(newName.size() - ext.size()) == ext)
    return newName.substr(0, newName.size() - ext.size());
  return newName;
}

// The new name of a file without a date of its own that goes by a picture of its shot: named after the
// picture's whole name (IMG_0006.NEF.xmp after IMG_0006.NEF), the picture's new name and its own
// extension; of the picture's name but for the extension (IMG_0006.xmp), the picture's new stem and its
// own extension.
inline std::string followerNewName(std::string_view name, std::string_view pictureName,
                                   std::string_view pictureNewName, bool namedAfter) {
  std::string out(namedAfter ? pictureNewName : newBaseOf(pictureName, pictureNewName));
  out.append(extensionOf(name));
  return out;
}

// The kinds of picture the scan reads, by the extension that names them. A file so named is a picture
// whatever its content (an empty or damaged one is still not a sidecar); a camera raw file among the
// pictures of one name makes them one shot.
enum class NamedKind { None, Jpeg, Tiff, Raw };
struct NamedExtension {
  const char* Extension;  // with its dot, in lower case
  NamedKind Kind;
};
inline constexpr NamedExtension kPictureExtensions[] = {
    {".jpg", NamedKind::Jpeg}, {".jpeg", NamedKind::Jpeg}, {".jpe", NamedKind::Jpeg}, {".tif", NamedKind::Tiff},
    {".tiff", NamedKind::Tiff}, {".cr2", NamedKind::Raw},  {".cr3", NamedKind::Raw},  {".crw", NamedKind::Raw},
    {".dng", NamedKind::Raw},   {".nef", NamedKind::Raw},  {".nrw", NamedKind::Raw},  {".arw", NamedKind::Raw},
    {".sr2", NamedKind::Raw},   {".srf", NamedKind::Raw},  {".pef", NamedKind::Raw},  {".3fr", NamedKind::Raw},
    {".erf", NamedKind::Raw},   {".kdc", NamedKind::Raw},  {".dcr", NamedKind::Raw},  {".mos", NamedKind::Raw},
    {".orf", NamedKind::Raw},   {".rw2", NamedKind::Raw},  {".rwl", NamedKind::Raw},  {".iiq", NamedKind::Raw},
    {".raf", NamedKind::Raw},   {".mrw", NamedKind::Raw},  {".x3f", NamedKind::Raw},  {".raw", NamedKind::Raw},
};
// The kind a file's name says it is (its extension in any case); None for any other extension.
inline NamedKind kindNamedBy(std::string_view name) {
  const std::string_view ext = extensionOf(name);
  for (const NamedExtension& e : kPictureExtensions)
    if (SameText(ext, e.Extension)) return e.Kind;
  return NamedKind::None;
}

// A file's name in its folder, as a key: exact, or in lower case.
inline std::string keyOf(std::string_view dir, std::string_view name) {
  std::string key;
  key.reserve(dir.size() + 1 + name.size());
  key.append(dir).append(1, '\0').append(name);
  return key;
}
inline std::string lowerKeyOf(std::string_view dir, std::string_view name) { return keyOf(dir, LowerCase(name)); }

}  // namespace renamer::shotnames
