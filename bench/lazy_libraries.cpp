// In vep-bench's optimised build the colour-management library (lcms2) and the HD Photo codec
// (jxrlib's two libraries) are loaded by the first call into them, not as the program starts: only
// the ICC conversions and HD Photo files use them, and binding them at every start cost more than
// all the rest the loader does (some 1,100 of its symbol relocations). Each function the imaging
// library calls is defined here with the library's own declaration and hands the call on to the
// library's function, looked up once. Built only where the link leaves the shared libraries out
// (see CMakeLists.txt).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <lcms2.h>

#ifdef VEP_HAVE_JXRLIB
// Last: jxrlib's headers define annotation macros that standard headers included after them would
// trip over.
#include <JXRGlue.h>
#undef min
#undef max
#endif

namespace {
constexpr char kColourManagement[] = "liblcms2.so.2";
[[maybe_unused]] constexpr char kHdPhoto[] = "libjxrglue.so.0";

// The library's function of that name; without it the program cannot go on.
void* libraryFunction(const char* library, const char* name) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);  // loaded once; later calls count references
  void* function = handle ? ::dlsym(handle, name) : nullptr;
  if (!function) {
    const char* reason = ::dlerror();
    std::fprintf(stderr, "vep-bench: %s\n", reason ? reason : name);
    std::abort();
  }
  return function;
}
}  // namespace

#define VEP_LOADED_ON_FIRST_CALL(library, result, name, parameters, arguments)                                  \
  result name parameters {                                                                                     \
    static const auto function = reinterpret_cast<decltype(&name)>(libraryFunction(library, #name));          \
    return function arguments;                                                                                 \
  }

VEP_LOADED_ON_FIRST_CALL(kColourManagement, cmsHPROFILE, cmsOpenProfileFromMem,
                         (const void* MemPtr, cmsUInt32Number dwSize), (MemPtr, dwSize))
VEP_LOADED_ON_FIRST_CALL(kColourManagement, cmsHPROFILE, cmsCreate_sRGBProfile, (void), ())
VEP_LOADED_ON_FIRST_CALL(kColourManagement, cmsBool, cmsCloseProfile, (cmsHPROFILE hProfile), (hProfile))
VEP_LOADED_ON_FIRST_CALL(kColourManagement, cmsColorSpaceSignature, cmsGetColorSpace, (cmsHPROFILE hProfile),
                         (hProfile))
VEP_LOADED_ON_FIRST_CALL(kColourManagement, cmsHTRANSFORM, cmsCreateTransform,
                         (cmsHPROFILE Input, cmsUInt32Number InputFormat, cmsHPROFILE Output,
                          cmsUInt32Number OutputFormat, cmsUInt32Number Intent, cmsUInt32Number dwFlags),
                         (Input, InputFormat, Output, OutputFormat, Intent, dwFlags))
VEP_LOADED_ON_FIRST_CALL(kColourManagement, void, cmsDeleteTransform, (cmsHTRANSFORM hTransform), (hTransform))
VEP_LOADED_ON_FIRST_CALL(kColourManagement, void, cmsDoTransform,
                         (cmsHTRANSFORM Transform, const void* InputBuffer, void* OutputBuffer,
                          cmsUInt32Number Size),
                         (Transform, InputBuffer, OutputBuffer, Size))

#ifdef VEP_HAVE_JXRLIB
// The codec's data the program uses, two pixel-format identifiers of the family
// {6FDDC324-4E03-4BFE-B185-3D77768DC9xx} (platform/hdphoto.h), defined here with their values.
extern "C" const PKPixelFormatGUID GUID_PKPixelFormatDontCare = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x00}};
extern "C" const PKPixelFormatGUID GUID_PKPixelFormat24bppBGR = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c}};

VEP_LOADED_ON_FIRST_CALL(kHdPhoto, ERR, PKImageDecode_Create_WMP, (PKImageDecode** ppID), (ppID))
VEP_LOADED_ON_FIRST_CALL(kHdPhoto, ERR, PKImageDecode_Release, (PKImageDecode** ppID), (ppID))
VEP_LOADED_ON_FIRST_CALL(kHdPhoto, ERR, PKImageEncode_Create_WMP, (PKImageEncode** ppIE), (ppIE))
VEP_LOADED_ON_FIRST_CALL(kHdPhoto, ERR, PKImageEncode_Release, (PKImageEncode** ppIE), (ppIE))
VEP_LOADED_ON_FIRST_CALL(kHdPhoto, ERR, PKCodecFactory_CreateFormatConverter, (PKFormatConverter** ppFConverter),
                         (ppFConverter))
VEP_LOADED_ON_FIRST_CALL(kHdPhoto, ERR, PKFormatConverter_Release, (PKFormatConverter** ppFC), (ppFC))
VEP_LOADED_ON_FIRST_CALL(kHdPhoto, ERR, PixelFormatLookup, (PKPixelInfo* pPI, U8 uLookupType), (pPI, uLookupType))
VEP_LOADED_ON_FIRST_CALL(kHdPhoto, ERR, PKFree, (void** ppv), (ppv))
#endif
