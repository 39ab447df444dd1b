// The object library's calls, answered as on a machine where no class is installed.
#include "platform/comobj.h"

#include <dlfcn.h>

#include <cstdio>

namespace {
// Nesting depths are kept per thread, so initialising on one thread does not count on another.
thread_local int tOleDepth = 0;
thread_local int tComDepth = 0;
}  // namespace

std::string GUIDToString(const GUID& Guid) {
  // Room for 38 characters, that is 32 hex digits, 4 hyphens and 2 braces, plus the terminating
  // zero.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(Guid.Data1),
                unsigned(Guid.Data2), unsigned(Guid.Data3), Guid.Data4[0], Guid.Data4[1], Guid.Data4[2],
                Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return text;
}

// The first call on a thread returns S_OK and nested ones S_FALSE; both raise the depth and need a
// matching OleUninitialize. A refused call does not count.
HRESULT OleInitialize(void* Reserved) {
  if (Reserved) return E_POINTER;
  return tOleDepth++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  if (tOleDepth > 0) --tOleDepth;
}

HRESULT CoInitialize(void* Reserved) {
  if (Reserved) return E_POINTER;
  return tComDepth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (tComDepth > 0) --tComDepth;
}

HRESULT CoCreateInstance(const CLSID&, IUnknown*, DWORD, const IID&, void** Object) {
  if (!Object) return E_POINTER;
  *Object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

HMODULE LoadLibrary(const std::string& Name) {
  if (Name.empty()) return nullptr;
  // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call;
  // RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
  return ::dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

bool FreeLibrary(HMODULE Module) { return Module && ::dlclose(Module) == 0; }

bool GetFileVersion(const std::string&, uint64_t& Version) {
  Version = 0;
  return false;
}

namespace vep::testing {
int oleInitializeDepth() { return tOleDepth; }
int comInitializeDepth() { return tComDepth; }
}  // namespace vep::testing
