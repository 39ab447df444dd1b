#pragma once
// Shared internals of the photo metadata readers: value call-backs of the tag tables and text
// helpers, used by exifdata and by the maker-note unit.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TTagEntry;

namespace vep::meta::detail {

// The row defining a tag (as LookupTagDefinition), without copying it; nullptr when none does.
const TTagEntry* FindTagDefinition(uint16_t tag, int tableSelector);

// Value call-backs named by the EXIF and GPS tables.
std::string ComponentNames(const std::string& text);
std::string ExposureTimeText(const std::string& text);
std::string FlashText(const std::string& text);
std::string CommentFromText(const std::string& text);
std::string WideText(const std::string& text);
std::string GpsPositionText(const std::string& text);
std::string GpsTimeText(const std::string& text);

// Splits at every occurrence of sep ("a, b" at ", " gives "a" and "b"; no separator gives one part).
std::vector<std::string> SplitAt(const std::string& text, std::string_view sep);
// PrintableText of 8-bit text (bytes as read from a file, Windows-1252) before it is decoded: cuts it
// to 50 bytes and masks with "." the control bytes and the bytes of characters above 255.
std::string PrintableBytes(std::string_view bytes);
// Cuts UTF-8 text to at most n characters.
std::string CutChars(const std::string& text, size_t n);
// Pascal's Round: halves to the even neighbour; values out of the int range clamp.
int RoundToInt(double v);

}  // namespace vep::meta::detail
