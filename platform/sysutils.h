#pragma once
// Exceptions and text helpers of the class library. All text is UTF-8 std::string.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Base of every exception the system raises; Message is what the user sees.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

#define VEP_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {              \
   public:                                \
    using Base::Base;                     \
  };

VEP_DECLARE_EXCEPTION(EConvertError, Exception)
VEP_DECLARE_EXCEPTION(EListError, Exception)
VEP_DECLARE_EXCEPTION(EStringListError, Exception)
VEP_DECLARE_EXCEPTION(EOutOfMemory, Exception)
VEP_DECLARE_EXCEPTION(EInvalidOperation, Exception)
VEP_DECLARE_EXCEPTION(EInvalidPointer, Exception)
VEP_DECLARE_EXCEPTION(EInvalidCast, Exception)
VEP_DECLARE_EXCEPTION(EAbort, Exception)
VEP_DECLARE_EXCEPTION(EInOutError, Exception)
VEP_DECLARE_EXCEPTION(EStreamError, Exception)
VEP_DECLARE_EXCEPTION(EFCreateError, EStreamError)
VEP_DECLARE_EXCEPTION(EFOpenError, EStreamError)
VEP_DECLARE_EXCEPTION(EReadError, EStreamError)
VEP_DECLARE_EXCEPTION(EWriteError, EStreamError)
VEP_DECLARE_EXCEPTION(EComponentError, Exception)
VEP_DECLARE_EXCEPTION(EFilerError, EStreamError)
VEP_DECLARE_EXCEPTION(EClassNotFound, EFilerError)

// Raises EAbort (the silent exception).
[[noreturn]] void Abort();

// printf-style formatting into a std::string.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* fmt, ...);

std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);
// Decimal (optionally signed) or "$"/"0x" hexadecimal; leading and trailing blanks are not allowed.
int StrToInt(const std::string& s);               // raises EConvertError
int StrToIntDef(const std::string& s, int def);
bool TryStrToInt(const std::string& s, int& out);
int64_t StrToInt64Def(const std::string& s, int64_t def);
// Floats use "." as decimal separator, independent of the locale; "," is accepted when reading.
std::string FloatToStr(double v);
double StrToFloatDef(const std::string& s, double def);
bool TryStrToFloat(const std::string& s, double& out);

// ASCII-only case mapping; bytes >= 0x80 are left alone.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);  // case-insensitive, <0 / 0 / >0
bool SameText(std::string_view a, std::string_view b);
int CompareStr(std::string_view a, std::string_view b);
std::string Trim(std::string_view s);  // removes characters <= ' ' at both ends
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// 1-based position of sub in s, 0 when absent (as Pos).
int Pos(std::string_view sub, std::string_view s);
// 1-based substring (as Copy); out-of-range parts are cut.
std::string Copy(std::string_view s, int index, int count);
std::string StringReplaceAll(std::string s, std::string_view from, std::string_view to);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);

// Windows-1252 bytes (as read from picture files) to UTF-8 display text.
std::string Cp1252ToUtf8(std::string_view bytes);
// The same, giving back the bytes' own string when they need no change (plain ASCII).
std::string Cp1252ToUtf8(std::string&& bytes);
// UTF-8 to Windows-1252 bytes; characters outside the code page become '?'.
std::string Utf8ToCp1252(std::string_view text);

namespace vep::detail {
// Asks the system to back a large block (pixels) with huge pages: fresh memory
// then costs one fault per 2 MiB instead of per 4 KiB, and reading rows far
// apart misses the address cache less. A hint only; blocks under a few MiB,
// and systems without huge pages, are left as they are.
// The size of the system's memory pages (4 KiB at least).
uintptr_t pageSize();
void adviseHugePages(void* block, int64_t size);
// Gives the whole pages inside a block that is about to be written their memory in one call, instead of
// a fault at the first write to each (a trip through the system, dearer still under a hypervisor).
// Pages that have memory already cost nothing; a system without the call (before Linux 5.14) leaves
// the block as it is.
void populatePages(void* block, int64_t size);
}  // namespace vep::detail
