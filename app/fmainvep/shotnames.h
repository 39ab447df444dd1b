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

// A file's name in its folder, as a key: exact, or in lower case.
inline std::string keyOf(std::string_view dir, std::string_view name) {
  std::string key;
  key.reserve(dir.size() + 1 + name.size());
  key.append(dir).append(1, '\0').append(name);
  return key;
}
inline std::string lowerKeyOf(std::string_view dir, std::string_view name) { return keyOf(dir, LowerCase(name)); }

}  // namespace renamer::shotnames
