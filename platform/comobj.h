#pragma once
// The component object library of Windows as far as the imaging library calls it: class
// and interface identifiers, reference-counted interfaces, starting and ending the object
// library on a thread, and making an object of a registered class. Nothing registers a
// class on this platform, so every request for an object is answered as Windows answers
// it for a class that is not installed; starting the library itself works (counted per
// thread), so code that pairs the two calls stays balanced. Libraries loaded by name at
// run time, and the version resource they would carry, are here as well.
#include <cstdint>
#include <string>

using HRESULT = int32_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;

constexpr HRESULT S_OK = 0, S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001), E_NOINTERFACE = HRESULT(0x80004002),
                  E_POINTER = HRESULT(0x80004003), E_FAIL = HRESULT(0x80004005),
                  REGDB_E_CLASSNOTREG = HRESULT(0x80040154);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A class or interface identifier, compared field by field.
struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0, Data3 = 0;
  uint8_t Data4[8] = {};
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GUIDToString(const GUID& Guid);

// Text handed across object interfaces (UTF-16, zero-terminated); nullptr is the empty text.
using BSTR = const char16_t*;

// The base of every object interface. Objects free themselves when their count drops to 0.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& Iid, void** Object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Starts the object library on the calling thread: S_OK the first time, S_FALSE when it
// runs already; each successful call is ended by one OleUninitialize. Reserved must be nullptr.
HRESULT OleInitialize(void* Reserved);
void OleUninitialize();
// The same for the component object library alone, counted apart from the calls above; each
// successful call is ended by one CoUninitialize.
HRESULT CoInitialize(void* Reserved);
void CoUninitialize();

constexpr DWORD CLSCTX_INPROC_SERVER = 1, CLSCTX_LOCAL_SERVER = 4;
// Makes an object of class Clsid and gives its interface Iid in *Object. No class is
// registered here: *Object := nullptr and REGDB_E_CLASSNOTREG.
HRESULT CoCreateInstance(const CLSID& Clsid, IUnknown* Outer, DWORD Context, const IID& Iid, void** Object);

// Shared libraries by name (the system's own search). nullptr when there is none by that name.
using HMODULE = void*;
HMODULE LoadLibrary(const std::string& Name);
// Releases a library LoadLibrary gave; false for nullptr or when the system refuses.
bool FreeLibrary(HMODULE Module);
// The fixed file version in a library's or program's version resource (major << 48 | minor << 32
// | release << 16 | build). Linux libraries and programs carry no version resource, so there is
// never one to read: false, and Version 0, as Windows answers for a file without one.
bool GetFileVersion(const std::string& FileName, uint64_t& Version);

namespace vep::testing {
// How many OleInitialize (CoInitialize) calls of the calling thread are not ended yet.
int oleInitializeDepth();
int comInitializeDepth();
}  // namespace vep::testing
