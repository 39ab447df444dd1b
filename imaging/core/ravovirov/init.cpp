// The core's shared settings and the library-wide static initialisation:
// every unit's static initialiser in one fixed order, under one lock, and the
// finalisers in the exact reverse order when the last user leaves.
#include <array>
#include <cstring>
#include <iterator>
#include <mutex>
#include <numbers>

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iedpi.h"
#include "imaging/core/ieinit.h"
#include "imaging/core/ieviewlink.h"
#include "imaging/core/iewords.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/tifccitt.h"
#include "imaging/io/iepresetim.h"
#include "imaging/io/varadivio.h"
#include "imaging/proc/varadivproc.h"

namespace {
// cos x for 0 <= x <= pi/2 by its series; the terms left out are far below a long double's precision.
constexpr long double seriesCosine(long double x) {
  long double term = 1, sum = 1;
  for (int n = 1; n < 16; ++n) {
    term *= -x * x / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

// The compiler computes the table: nothing of it is left to the start of the program. No entry
// lies within 0.008 of a half, so rounding to the nearest needs no rule for ties.
constexpr std::array<int32_t, 256> cosineTable() {
  constexpr long double pi = std::numbers::pi_v<long double>;
  std::array<int32_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const long double x = i * pi / 255;
    const long double cosine = 2 * x <= pi ? seriesCosine(x) : -seriesCosine(pi - x);
    table[size_t(i)] = int32_t(64 - 64 * cosine + 0.5L);
  }
  return table;
}
}  // namespace

constinit const std::array<int32_t, 256> IECosineTable = cosineTable();

// Constant-initialised so that code running before the static set-up (and the
// set-up itself, whatever the order of static objects) sees the defaults.
uint8_t IEWindowsVersion = 0;
int64_t IEDefMinFileSize = -1;
bool IEUseFileFallback = true;
bool IEUseBlockAllocation = true;
void* IEMscmsLibrary = nullptr;
int32_t IEDefaultDpiX = 300, IEDefaultDpiY = 300;
int32_t ScreenDpiX = kScreenPixelsPerInch, ScreenDpiY = kScreenPixelsPerInch;

// Built ahead of every ordinary static object, which may start the library before this
// unit's own initialisation, and destroyed after them, which may finalise it at exit.
// (Not constinit: clang cannot constant-initialise a std::string of libstdc++.)
[[gnu::init_priority(101)]] std::string IEStaticInitMarker;
int32_t IEStaticInitCount = 0;

namespace {
constexpr char kMarker[] = "STATICINIT";

// A unit of the view half, run through the view link; nothing without it.
template <const char* Name, bool Init>
void viewUnit() {
  const ie::ViewLink& link = ie::viewLink();
  for (int i = 0; i < link.unitCount; ++i)
    if (std::strcmp(link.units[i].unit, Name) == 0) return Init ? link.units[i].init() : link.units[i].final();
}
constexpr char kGdiPlus[] = "iegdiplus", kVect[] = "ievect", kView[] = "varadivview", kText[] = "ietextc";

constexpr ie::detail::StaticUnit kStaticUnits[] = {
    {kGdiPlus, viewUnit<kGdiPlus, true>, viewUnit<kGdiPlus, false>},
    {"hyiedefs", IEDefsStaticInit, IEDefsStaticFinal},
    {"ravovirov", IEUtilsStaticInit, IEUtilsStaticFinal},
    {"iej2000", IEJPEG2000StaticInit, IEJPEG2000StaticFinal},
    {kVect, viewUnit<kVect, true>, viewUnit<kVect, false>},
    {"varadivio", IEVaradIvIOStaticInit, IEVaradIvIOStaticFinal},
    {"varadivproc", IEProcStaticInit, IEProcStaticFinal},
    {kView, viewUnit<kView, true>, viewUnit<kView, false>},
    {"tifccitt", IECCITTStaticInit, IECCITTStaticFinal},
    {kText, viewUnit<kText, true>, viewUnit<kText, false>},
    {"iepresetim", IEPresetImagesStaticInit, IEPresetImagesStaticFinal},
};

ie::detail::StaticStepObserver gObserver = nullptr;

// One lock for the whole life of the process: unlike a lock created by the
// first call and deleted by the last, it can never be used after deletion by
// a thread that tested the marker a moment too early. Never destroyed, so a
// static object of another unit may still finalise the library at exit.
std::mutex& staticInitLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The unit's own start-up and shut-down: the library initialises itself with
// the program and finalises itself at exit.
struct UnitInitialisation {
  UnitInitialisation() { IEStaticInitAll(); }
  ~UnitInitialisation() {
    try {
      IEStaticFinalAll();
    } catch (...) {
      // Nothing can report a failure this late; the process is ending.
    }
    IEStaticInitMarker.clear();
  }
};
}  // namespace

void IEUtilsStaticInit() {
  IEWindowsVersion = IEGetWindowsVersion();
  IEWordsReload();
  IEDefMinFileSize = -1;
  IEUseFileFallback = true;
  IEUseBlockAllocation = true;
  IEMscmsLibrary = nullptr;
  IEDefaultDpiX = 300;
  IEDefaultDpiY = 300;
}

// No colour-management library is ever loaded by the core itself; the ICC
// code that loads one releases it with its own unit.
void IEUtilsStaticFinal() {}

void IEStaticInitAll() {
  // The lock exists for the whole process, so the marker is tested and set
  // under it too: two threads starting a new cycle at once never both write it.
  std::lock_guard<std::mutex> guard(staticInitLock());
  if (IEStaticInitMarker != kMarker) {
    IEStaticInitMarker = kMarker;
    IEStaticInitCount = 0;
  }
  if (IEStaticInitCount == 0) {
    for (const auto& unit : kStaticUnits) {
      if (gObserver) gObserver(unit.unit, true);
      unit.init();
    }
  }
  ++IEStaticInitCount;
}

void IEStaticFinalAll() {
  std::lock_guard<std::mutex> guard(staticInitLock());
  if (IEStaticInitMarker != kMarker || IEStaticInitCount <= 0) return;
  --IEStaticInitCount;
  if (IEStaticInitCount == 0) {
    for (auto it = std::rbegin(kStaticUnits); it != std::rend(kStaticUnits); ++it) {
      if (gObserver) gObserver(it->unit, false);
      it->final();
    }
    IEStaticInitMarker.clear();
  }
}

namespace ie::detail {
const StaticUnit* staticUnits(int& count) {
  count = int(std::size(kStaticUnits));
  return kStaticUnits;
}
void setStaticStepObserver(StaticStepObserver observer) { gObserver = observer; }
}  // namespace ie::detail

namespace {
// Defined after everything it uses, so it is built after them and destroyed before them.
UnitInitialisation gUnitInitialisation;
}  // namespace
