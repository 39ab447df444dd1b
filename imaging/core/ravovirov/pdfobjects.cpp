/*
 * Turns a tree of PDF objects into PDF syntax on a stream. Containers write their members through
 * WriteAsMember, which picks between a reference and the value in place, so writing recurses down
 * to the simple values. Those build their text first and send it through writeText, which goes
 * quiet once the shared Aborting flag is set, so no caller needs to check for failure between
 * steps. Ownership lies in TIEPDFOwnedObject, which arrays and dictionaries use for their members.
 */
#include "imaging/core/ravovirov/pdfobjects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "imaging/core/ravovirov/streams.h"
#include "platform/sysutils.h"

namespace ie::detail::pdf {

void writeText(TStream& Stream, bool& Aborting, std::string_view Text) {
  if (Aborting || Text.empty()) return;
  IEStreamWriteOrAbort(Stream, Aborting, Text.data(), int64_t(Text.size()));
}

std::string numberText(double Value) {
  // PDF has no form for NaN or infinity. The zero test also catches negative zero, which to_chars
  // would write as "-0".
  if (!std::isfinite(Value) || Value == 0) return "0";
  // Fixed notation: PDF numbers have no exponent. 400 characters hold any double.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

namespace {

void appendEscaped(std::string& out, uint8_t c) {
  switch (c) {
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    case '(': out += "\\("; break;
    case ')': out += "\\)"; break;
    case '\\': out += "\\\\"; break;
    default: out += char(c);
  }
}

// One well-formed UTF-8 sequence of two to four bytes at Text[At]: its code
// point, advancing At; false (At kept) for anything else.
bool decodeSequence(std::string_view text, size_t& at, char32_t& cp) {
  const uint8_t b0 = uint8_t(text[at]);
  // C0 and C1 could only start overlong forms and F5 upward would pass 10FFFF, so they get length
  // 0, as do stray continuation bytes.
  const int length = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
  if (length == 0 || at + size_t(length) > text.size()) return false;
  char32_t value = length == 2 ? b0 & 0x1Fu : length == 3 ? b0 & 0x0Fu : b0 & 0x07u;
  for (int i = 1; i < length; ++i) {
    const uint8_t b = uint8_t(text[at + size_t(i)]);
    if ((b & 0xC0u) != 0x80u) return false;
    value = (value << 6) | (b & 0x3Fu);
  }
  const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  // Refuses overlong forms, surrogates and values past Unicode's end. E0 80 80, for example, has
  // valid prefixes but decodes to 0, below 0x800. The position moves only after this test, so the
  // caller can still reread the first byte by itself.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  at += size_t(length);
  cp = value;
  return true;
}

// The code point at Text[At], advancing At. A byte that starts no valid
// UTF-8 sequence is taken as one Windows-1252 character, as the library
// reads 8-bit text from picture files.
char32_t nextCodePoint(std::string_view text, size_t& at) {
  const uint8_t b0 = uint8_t(text[at]);
  char32_t cp = b0;
  if (b0 < 0x80 || decodeSequence(text, at, cp)) {
    if (b0 < 0x80) ++at;
    return cp;
  }
  // Stepping over the byte before converting it means each call advances, which the loop in
  // TIEPDFStringObject::Write needs in order to end.
  ++at;
  const std::string utf8 = Cp1252ToUtf8(std::string_view(text.data() + at - 1, 1));
  size_t inner = 0;
  if (utf8.size() == 1) return uint8_t(utf8[0]);
  return !utf8.empty() && decodeSequence(utf8, inner, cp) ? cp : char32_t(0xFFFD);
}

}  // namespace
}  // namespace ie::detail::pdf

using namespace ie::detail::pdf;

// ---------------------------------------------------------------------------

void TIEPDFObject::WriteAsMember(TStream& Stream, bool& Aborting) {
  // Number is read at write time, so an object must be numbered before its container is written;
  // otherwise its whole value is put in place.
  if (Number > 0)
    writeText(Stream, Aborting, std::to_string(Number) + " 0 R");
  else
    Write(Stream, Aborting);
}

TIEPDFOwnedObject& TIEPDFOwnedObject::operator=(TIEPDFOwnedObject&& Other) noexcept {
  if (this != &Other) {
    // The inner exchange empties Other, the outer one installs its object, and the previous object
    // ends in the local, whose destructor frees it unless it is Shared.
    TIEPDFOwnedObject old(std::exchange(object_, std::exchange(Other.object_, nullptr)));
  }
  return *this;
}

TIEPDFOwnedObject::~TIEPDFOwnedObject() {
  // Shared is read here and not when the object is taken over, so setting it after adding the
  // object to a container still counts. A Shared object must outlive its containers, because this
  // test reads it.
  if (object_ && !object_->Shared) delete object_;
}

void TIEPDFRefObject::Write(TStream& Stream, bool& Aborting) {
  writeText(Stream, Aborting, std::to_string(ObjectNumber) + " " + std::to_string(Generation) + " R");
}

void TIEPDFNumericObject::Write(TStream& Stream, bool& Aborting) { writeText(Stream, Aborting, numberText(Value)); }

void TIEPDFBooleanObject::Write(TStream& Stream, bool& Aborting) {
  writeText(Stream, Aborting, Value ? "true" : "false");
}

void TIEPDFStringObject::Write(TStream& Stream, bool& Aborting) {
  std::string out = "(";
  const bool ascii = std::all_of(Value.begin(), Value.end(), [](char c) { return uint8_t(c) < 0x80; });
  if (ascii) {
    for (char c : Value) appendEscaped(out, uint8_t(c));
  } else {
    appendEscaped(out, 0xFE);
    appendEscaped(out, 0xFF);
    auto unit = [&](char32_t u) {
      // Escaping works on the bytes after the split, since either half of a unit may look like a
      // delimiter: U+0128 gives 01 28, and 28 is an opening parenthesis.
      appendEscaped(out, uint8_t(u >> 8));
      appendEscaped(out, uint8_t(u));
    };
    for (size_t at = 0; at < Value.size();) {
      const char32_t cp = nextCodePoint(Value, at);
      if (cp >= 0x10000) {
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves F600 after the subtraction,
        // giving D83D and DE00.
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        unit(cp);
      }
    }
  }
  out += ')';
  writeText(Stream, Aborting, out);
}

void TIEPDFNameObject::Write(TStream& Stream, bool& Aborting) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kDelimiters = "#()<>[]{}/%";
  std::string out = "/";
  for (char ch : Value) {
    const uint8_t c = uint8_t(ch);
    // The comparison uses the unsigned byte, so bytes from 80 up count as above "~" and are
    // escaped. "A B" becomes /A#20B.
    if (c < '!' || c > '~' || kDelimiters.find(ch) != std::string_view::npos) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  writeText(Stream, Aborting, out);
}

void TIEPDFArrayObject::Add(TIEPDFObject* Item) { items_.emplace_back(Item); }

void TIEPDFArrayObject::Write(TStream& Stream, bool& Aborting) {
  writeText(Stream, Aborting, "[");
  for (const TIEPDFOwnedObject& item : items_) {
    item->WriteAsMember(Stream, Aborting);
    writeText(Stream, Aborting, " ");
  }
  writeText(Stream, Aborting, "]");
}

void TIEPDFDictionaryObject::Add(const std::string& Key, TIEPDFObject* Value) {
  entries_.emplace_back(Key, TIEPDFOwnedObject(Value));
}

void TIEPDFDictionaryObject::Insert(int32_t Index, const std::string& Key, TIEPDFObject* Value) {
  // A negative Index inserts at the front and one past the end appends.
  const size_t at = std::min(size_t(std::max(Index, 0)), entries_.size());
  entries_.emplace(entries_.begin() + long(at), Key, TIEPDFOwnedObject(Value));
}

// A replaced entry keeps its place in the order. The old value is freed unless Shared, so pointers
// got earlier from Find or Value may dangle.
void TIEPDFDictionaryObject::Set(const std::string& Key, TIEPDFObject* Value) {
  const int32_t index = IndexOf(Key);
  if (index < 0)
    Add(Key, Value);
  else
    entries_[size_t(index)].second = TIEPDFOwnedObject(Value);
}

int32_t TIEPDFDictionaryObject::IndexOf(std::string_view Key) const {
  // With repeated keys the first entry wins, so Find and Set never reach the later ones.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].first == Key) return int32_t(i);
  return -1;
}

TIEPDFObject* TIEPDFDictionaryObject::Find(std::string_view Key) const {
  const int32_t index = IndexOf(Key);
  return index < 0 ? nullptr : Value(index);
}

void TIEPDFDictionaryObject::Write(TStream& Stream, bool& Aborting) {
  writeText(Stream, Aborting, "<< ");
  for (const auto& [key, value] : entries_) {
    // The key goes through a temporary name object to get the same "#" escaping as any other name.
    TIEPDFNameObject(key).Write(Stream, Aborting);
    writeText(Stream, Aborting, " ");
    value->WriteAsMember(Stream, Aborting);
    writeText(Stream, Aborting, "\n");
  }
  writeText(Stream, Aborting, ">>");
}

TIEPDFStreamObject::TIEPDFStreamObject() { Dictionary.Add("Length", new TIEPDFNumericObject(0)); }

void TIEPDFStreamObject::Write(TStream& Stream, bool& Aborting) {
  // Length must be set before the dictionary is written, as it precedes the data. The new number
  // object has Number 0, so it is written in place.
  Dictionary.Set("Length", new TIEPDFNumericObject(double(Data.size())));
  Dictionary.Write(Stream, Aborting);
  writeText(Stream, Aborting, "\nstream\n");
  if (!Aborting && !Data.empty()) IEStreamWriteOrAbort(Stream, Aborting, Data.data(), int64_t(Data.size()));
  // The line feed before "endstream" is not part of the data and is not counted in Length.
  writeText(Stream, Aborting, "\nendstream");
}
