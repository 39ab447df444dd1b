// Per-camera decoding parameters: sizes, margins, colour filter layout,
// loader, multipliers and levels, one row per camera (first match wins).
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "imaging/formats/ieraw/internal.h"

using namespace ie::detail::raw;

namespace {

// The key is compared with a different field for each kind. For Model the comparison goes through
// keyMatches, so '$' works as a wildcard; the prefix and case-blind kinds take it literally.
// CanonWidth ignores the key and uses number instead.
enum class Match : uint8_t {
  Model,          // model text equal
  ModelPrefix,    // model starts with the key
  ModelNoCase,    // model equal, case ignored
  Model2Prefix,   // the second model text starts with the key
  CanonWidth,     // Canon with this RawWidth
  Make,           // make equal, case ignored
};

// A filter tested before the key. Kodak means that Make contains "KODAK" in any case, so a
// NotKodak row cannot apply to such a file even when its model text agrees.
enum class Family : uint8_t { Any, NotKodak, Kodak };

// The marker is -1 rather than 0 because 0 is a value that a row may want to set.
constexpr int32_t kKeep = -1;
// Held in 64 bits so that no 32-bit pattern can collide with the marker. Pattern 0 in particular
// is a real setting, used by the one-colour Kodak rows.
constexpr int64_t kKeepPattern = -1;

using Special = void (*)(TIERawContext&);

// A row names just what differs from the defaults that IERawCameraParameters sets first; the
// members it omits leave the context as it is. applyRow copies the values and then runs special.
struct CameraRow {
  const char* key;
  Match match = Match::Model;
  int32_t number = 0;  // RawWidth for Match::CanonWidth
  Family family = Family::Any;
  int32_t height = kKeep, width = kKeep;  // negative below kKeep: RawHeight/RawWidth minus that amount
  int32_t rawHeight = kKeep, rawWidth = kKeep, dataOffset = kKeep;
  int32_t top = kKeep, left = kKeep;
  int32_t colors = kKeep;
  int64_t pattern = kKeepPattern;
  TIERawLoader loader = nullptr;
  // {1.976f, 0, 1.282f} sets channels 0 and 2 and leaves channels 1 and 3 at 1. A multiplier of
  // zero therefore cannot be expressed in a row.
  float pre[4] = {0, 0, 0, 0};  // 0 keeps the default
  int32_t black = kKeep, maximum = kKeep;
  // Runs last, so it sees the sizes and multipliers of its row and may override any of them.
  Special special = nullptr;
  int32_t widthDelta = 0;  // Width += widthDelta after the sizes
  bool cmy = false;
};

bool equalText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }
bool isKodak(const TIERawContext& c) { return strcasestr(c.Make, "KODAK") != nullptr; }

// The array reference admits 64-byte fields and nothing else. Copying at most 63 characters over a
// cleared field keeps the text terminated; a longer text is cut.
void setText(char (&dest)[64], const char* text) {
  std::memset(dest, 0, sizeof dest);
  std::strncpy(dest, text, 63);
}

// -- rows that decide by a test of the file or a second model text

void canon2144(TIERawContext& c) {
  // This raw width is shared by more than one model, so the model text decides. The G1 gets four
  // colours, which later brings in IERawCMYGMatrix unless a colour matrix is already in use; the
  // others keep three colours and the Canon default pattern.
  if (equalText(c.Model, "PowerShot G1")) {
    c.Colors = 4;
    c.FilterPattern = 0xb4b4b4b4;
    c.PreMul[0] = 1.446f, c.PreMul[1] = 1.405f, c.PreMul[2] = 1.016f;
  } else {
    c.PreMul[0] = 1.785f, c.PreMul[2] = 1.266f;
  }
}

void canon3152(TIERawContext& c) {
  // Overrides the row's 2.242 and 1.245 for this one model text; it works because specials run
  // after the row's multipliers are stored.
  if (equalText(c.Model, "EOS Kiss Digital")) c.PreMul[0] = 1.882f, c.PreMul[2] = 1.094f;
}

void canonMarkII(TIERawContext& c) {
  // The rows using this fix the raw size and margins but no picture size, so it is derived here:
  // 2360 - 12 = 2348 high and 3596 - 74 = 3522 wide. It needs the row's values already in the
  // context.
  c.Height = c.RawHeight - c.TopMargin;
  c.Width = c.RawWidth - c.LeftMargin;
}

void nikonD100(TIERawContext& c) {
  // The loader is still IERawLoadNikon when IERawNikonIsCompressed said no, although the file's
  // compression tag says 34713. Width equals RawWidth at this point, so a raw width of 3000
  // becomes a picture width of 3003 and a raw width of 3006.
  if (c.TIFFCompression == 34713 && c.LoadRaw == IERawLoadNikon) {
    c.Width += 3;
    c.RawWidth = c.Width + 3;
  }
}

void nikonE990(TIERawContext& c) {
  // The rows for E990 and E995 both come here, because the test on the file decides between the
  // two layouts and not the model text. When it fails, the model is renamed to E995.
  if (IERawNikonE990Test(c)) {
    c.FilterPattern = 0xb4b4b4b4;
    IERawNikonE950Matrix(c);
    c.PreMul[0] = 1.196f, c.PreMul[1] = 1.246f, c.PreMul[2] = 1.018f;
  } else {
    setText(c.Model, "E995");
    c.FilterPattern = 0xe1e1e1e1;
    c.PreMul[0] = 1.253f, c.PreMul[1] = 1.178f, c.PreMul[3] = 1.035f;
  }
}

void nikonE2100(TIERawContext& c) {
  c.Width = 1616;
  // As with the E990, the file test overrules the model text. The first branch replaces the
  // loader; the second keeps the one chosen earlier from the make and switches to four colours.
  if (IERawNikonE2100Test(c)) {
    c.Height = 1206;
    c.FilterPattern = 0xe1e1e1e1;
    c.LoadRaw = IERawLoadNikonE2100;
    c.PreMul[0] = 1.945f, c.PreMul[2] = 1.040f;
  } else {
    setText(c.Model, "E2500");
    c.Height = 1204;
    c.Colors = 4;
    c.FilterPattern = 0x4b4b4b4b;
    c.PreMul[0] = 1.818f, c.PreMul[1] = 1.618f, c.PreMul[3] = 1.0f;
  }
}

void nikonE4300(TIERawContext& c) {
  // Reached from the E4300 row and from the DiMAGE Z2 row, which stands before the general MINOLTA
  // row and so wins over it. Renaming the make here does not bring the MINOLTA row into play,
  // since the row search ends after this one.
  if (IERawMinoltaZ2Test(c)) {
    setText(c.Make, "Minolta");
    setText(c.Model, "DiMAGE Z2");
    c.LoadRaw = IERawLoadNikonE2100;
  }
}

void minolta(TIERawContext& c) {
  // Settings for a Minolta of no known series; the branches below replace them where the model
  // text gives more detail.
  c.LoadRaw = IERawLoadUnpacked12;
  c.PreMul[0] = 2.0f, c.PreMul[2] = 1.3f;
  if (startsWith(c.Model, "DiMAGE A")) {
    c.LoadRaw = IERawLoadPacked12;
    // Index 8 is the character just after the eight-character prefix, so "DiMAGE A1" gives '1' and
    // a maximum of 15916. Any other character, the terminator included, gives 16380.
    c.Maximum = c.Model[8] == '1' ? 15916 : 16380;
  } else if (startsWith(c.Model, "DiMAGE G")) {
    // The digit after "DiMAGE G" picks offsets and sizes. Another digit keeps the offset and sizes
    // from the file but still gets the pattern and loader set below the chain.
    if (c.Model[8] == '4') {
      c.DataOffset = 5056;
      c.PreMul[0] = 1.602f, c.PreMul[2] = 1.441f;
    } else if (c.Model[8] == '5') {
      c.DataOffset = 4016;
      // RawWidth is set as well because it is larger than the picture here: 2624 cells in a raw
      // row, 2607 of them wanted.
      c.Height = 1956, c.Width = 2607, c.RawWidth = 2624;
    } else if (c.Model[8] == '6') {
      c.DataOffset = 4032;
      c.Height = 2136, c.Width = 2848;
    }
    c.FilterPattern = 0x61616161;
    c.LoadRaw = IERawLoadUnpacked10;
  }
}

void phaseOne(TIERawContext& c) {
  static constexpr struct {
    int32_t rawHeight;
    const char* model;
    int32_t height, width, top, left;
    float red, blue;
  } kBacks[] = {
      {2060, "LightPhase", 2048, 3080, 5, 22, 1.331f, 1.154f},
      {2682, "H10", 2672, 4012, 5, 26, 1.38f, 1.148f},
      {4128, "H20", 4098, 4098, 20, 26, 1.963f, 1.430f},
      {5488, "H25", 5458, 4098, 20, 26, 2.80f, 1.20f},
  };
  // The raw height identifies the back. The four heights differ, so at most one entry applies even
  // without a break; with no hit, the full raw size, zero margins and the model text stay.
  for (const auto& b : kBacks)
    if (c.RawHeight == b.rawHeight) {
      setText(c.Model, b.model);
      c.Height = b.height, c.Width = b.width, c.TopMargin = b.top, c.LeftMargin = b.left;
      c.PreMul[0] = b.red, c.PreMul[2] = b.blue;
    }
  // Both patterns hold the nibbles 9 and 4 in opposite order, and an odd top margin picks the
  // other order. A margin of 5 gives 0x94949494; 20, or the 0 of an unknown back, gives
  // 0x49494949.
  c.FilterPattern = (c.TopMargin & 1) ? 0x94949494 : 0x49494949;
  c.LoadRaw = IERawLoadPhaseOne;
  c.Maximum = 0xffff;
}

void sinar(TIERawContext& c) {
  // "8BPS" is the signature of a Photoshop file. Without it no loader is set, and since none was
  // chosen for this make before, IERawCameraParameters refuses the file.
  if (std::memcmp(c.Head, "8BPS", 4) != 0) return;
  const uint16_t order = c.Order;
  // 0x4D4D is "MM", big-endian, the byte order of Photoshop headers whatever order the context
  // held. The saved order is put back after the two reads so that later reads are not affected.
  c.Order = 0x4D4D;
  // Height and then width follow the signature, version, reserved bytes and channel count: 4 + 2 +
  // 6 + 2 = 14. These sizes arrive after the first range test on the raw sizes, so the later test
  // on the picture size has to catch bad ones.
  c.Stream->seek(14);
  c.Height = IERawGet4(c);
  c.Width = IERawGet4(c);
  c.Order = order;
  c.FilterPattern = 0x61616161;
  c.DataOffset = 68;
  c.LoadRaw = IERawLoadUnpacked16;
}

void leaf(TIERawContext& c) {
  // The row sets no sizes, so this compares the raw ones. An upright picture gets the other
  // pattern; a square one counts as lying.
  c.FilterPattern = c.Height > c.Width ? 0x16161616 : 0x61616161;
  c.LoadRaw = IERawLoadUnpacked16;
  c.Maximum = 0x3fff;
}

void rollei(TIERawContext& c) {
  if (c.RawWidth == 1316) {
    c.Height = 1030, c.Width = 1300, c.TopMargin = 6, c.LeftMargin = 8;
  } else if (c.RawWidth == 2568) {
    c.Height = 1960, c.Width = 2560, c.TopMargin = 8, c.LeftMargin = 4;
  } else {
    // An unknown raw width leaves the loader null, which makes IERawCameraParameters refuse the
    // file.
    return;
  }
  c.FilterPattern = 0x29292929;
  c.LoadRaw = IERawLoadRollei;
  c.PreMul[0] = 1.8f, c.PreMul[2] = 1.3f;
}

void sigma(TIERawContext& c) {
  // Height and width are looked up separately, and a value not listed keeps the full raw extent
  // with no margin on that side.
  if (c.RawHeight == 763) c.Height = 756, c.TopMargin = 2;
  else if (c.RawHeight == 1531) c.Height = 1514, c.TopMargin = 7;
  if (c.RawWidth == 1152) c.Width = 1136, c.LeftMargin = 8;
  else if (c.RawWidth == 2304) c.Width = 2271, c.LeftMargin = 17;
  // Doubles the rows when the picture is more than twice as wide as high: 756 * 2 = 1512 is below
  // 2271 and gives 2, while 1514 * 2 = 3028 is not and leaves 1.
  if (int64_t(c.Height) * 2 < c.Width) c.YMag = 2;
  // Zero means there is no colour mosaic, and it also keeps the four-colour step of
  // IERawCameraParameters from touching this picture.
  c.FilterPattern = 0;
  c.LoadRaw = IERawLoadFoveon;
  c.IsFoveon = 1;
  c.PreMul[0] = 1.179f, c.PreMul[2] = 0.713f;
  // Scales the values just stored, so the order matters: 1.179 * 2.07 is about 2.44 and 0.713 *
  // 2.3 about 1.64.
  if (equalText(c.Model, "SD10")) c.PreMul[0] *= 2.07f, c.PreMul[2] *= 2.3f;
  IERawFoveonMatrix(c);
  c.Maximum = 5600;
}

void nucore(TIERawContext& c) {
  c.FilterPattern = 0x61616161;
  c.LoadRaw = IERawLoadNucore;
  // Width is still the raw width here, as the row sets none. Both conditions must hold for the
  // second pattern.
  if (c.Model[0] == 'B' && c.Width == 2598) c.FilterPattern = 0x16161616;
}

void e950Matrix(TIERawContext& c) { IERawNikonE950Matrix(c); }
void sonyMatrix(TIERawContext& c) { IERawSonyMatrix(c); }

// Values not fixed by the files themselves come from measurements of each
// model; the sizes are the visible areas of its sensor.
const CameraRow kCameras[] = {
    {.key = "PowerShot 600", .height = 613, .width = 854, .colors = 4, .pattern = 0xe1e4e1e4,
     .loader = IERawLoadCanon600, .pre = {1.137f, 1.257f}},
    {.key = "PowerShot A5", .height = 776, .width = 960, .rawWidth = 992, .colors = 4, .pattern = 0x1e4e1e4e,
     .loader = IERawLoadCanonA5, .pre = {1.5842f, 1.2966f, 1.0419f}},
    {.key = "PowerShot A5 Zoom", .height = 773, .width = 960, .rawWidth = 992, .colors = 4, .pattern = 0x1e4e1e4e,
     .loader = IERawLoadCanonA5, .pre = {1.5842f, 1.2966f, 1.0419f}},
    {.key = "PowerShot A50", .height = 968, .width = 1290, .rawWidth = 1320, .colors = 4, .pattern = 0x1b4e4b1e,
     .loader = IERawLoadCanonA5, .pre = {1.750f, 1.381f, 0, 1.182f}},
    {.key = "PowerShot Pro70", .height = 1024, .width = 1552, .colors = 4, .pattern = 0x1e4b4e1b,
     .loader = IERawLoadCanonA5, .pre = {1.389f, 1.343f, 0, 1.034f}},
    {.key = "PowerShot Pro90 IS", .height = 1416, .width = 1896, .colors = 4, .pattern = 0xb4b4b4b4,
     .pre = {1.496f, 1.509f, 0, 1.009f}},
    {.key = "", .match = Match::CanonWidth, .number = 2144, .height = 1550, .width = 2088, .top = 8, .left = 4,
     .special = canon2144},
    {.key = "", .match = Match::CanonWidth, .number = 2224, .height = 1448, .width = 2176, .top = 6, .left = 48,
     .pre = {1.592f, 0, 1.261f}},
    {.key = "", .match = Match::CanonWidth, .number = 2376, .height = 1720, .width = 2312, .top = 6, .left = 12,
     .pre = {1.965f, 0, 1.208f}},
    {.key = "", .match = Match::CanonWidth, .number = 2672, .height = 1960, .width = 2616, .top = 6, .left = 12,
     .pre = {1.895f, 0, 1.403f}},
    {.key = "", .match = Match::CanonWidth, .number = 3152, .height = 2056, .width = 3088, .top = 12, .left = 64,
     .colors = 3, .pre = {2.242f, 0, 1.245f}, .maximum = 16000, .special = canon3152},
    {.key = "", .match = Match::CanonWidth, .number = 3160, .height = 2328, .width = 3112, .top = 12, .left = 44,
     .pre = {1.85f, 0, 1.53f}},
    {.key = "", .match = Match::CanonWidth, .number = 3344, .height = 2472, .width = 3288, .top = 6, .left = 4,
     .pre = {1.621f, 0, 1.528f}},
    {.key = "EOS-1D", .height = 1662, .width = 2496, .dataOffset = 288912, .pre = {1.976f, 0, 1.282f}},
    {.key = "EOS-1DS", .height = 2718, .width = 4082, .dataOffset = 289168, .pre = {1.66f, 0, 1.13f},
     .maximum = 14464},
    {.key = "EOS-1D Mark II", .rawHeight = 2360, .rawWidth = 3596, .top = 12, .left = 74, .colors = 3,
     .pattern = 0x94949494, .pre = {1.95f, 0, 1.36f}, .special = canonMarkII},
    {.key = "EOS 20D", .rawHeight = 2360, .rawWidth = 3596, .top = 12, .left = 74, .colors = 3,
     .pattern = 0x94949494, .pre = {1.95f, 0, 1.36f}, .special = canonMarkII},
    {.key = "EOS-1Ds Mark II", .rawHeight = 3349, .rawWidth = 5108, .top = 13, .left = 98, .pattern = 0x94949494,
     .pre = {1.609f, 0, 1.848f}, .maximum = 0x3a00, .special = canonMarkII},
    {.key = "EOS D2000C", .pre = {0, 0, 1.25f}, .black = 800},
    {.key = "D1", .pattern = 0x16161616, .pre = {0.838f, 0, 1.095f}},
    {.key = "D1H", .pattern = 0x16161616, .pre = {2.301f, 0, 1.129f}},
    {.key = "D1X", .width = 4024, .pattern = 0x16161616, .pre = {1.910f, 0, 1.220f}, .special = nullptr},
    {.key = "D100", .pattern = 0x61616161, .pre = {2.374f, 0, 1.677f}, .maximum = 15632, .special = nikonD100},
    {.key = "D2H", .width = 2482, .left = 6, .pattern = 0x49494949, .pre = {2.8f, 0, 1.2f}},
    {.key = "D70", .pattern = 0x16161616, .pre = {2.043f, 0, 1.625f}},
    {.key = "E950", .height = 1203, .width = 1616, .colors = 4, .pattern = 0x4b4b4b4b, .loader = IERawLoadNikonE950,
     .pre = {1.18193f, 0, 1.16452f, 1.17250f}, .special = e950Matrix},
    {.key = "E990", .height = 1540, .width = 2064, .colors = 4, .special = nikonE990},
    {.key = "E995", .height = 1540, .width = 2064, .colors = 4, .special = nikonE990},
    {.key = "E2100", .special = nikonE2100},
    {.key = "E2500", .special = nikonE2100},
    {.key = "E4300", .height = 1710, .width = 2288, .pattern = 0x16161616, .pre = {1.949f, 0, 1.208f},
     .special = nikonE4300},
    {.key = "DiMAGE Z2", .height = 1710, .width = 2288, .pattern = 0x16161616, .pre = {1.949f, 0, 1.208f},
     .special = nikonE4300},
    {.key = "E4500", .height = 1708, .width = 2288, .colors = 4, .pattern = 0xb4b4b4b4,
     .pre = {1.39f, 1.30f, 0, 1.0f}},
    {.key = "E5000", .height = 1924, .width = 2576, .colors = 4, .pattern = 0xb4b4b4b4,
     .pre = {1.639f, 1.438f, 0, 1.04f}},
    {.key = "E5700", .height = 1924, .width = 2576, .colors = 4, .pattern = 0xb4b4b4b4,
     .pre = {1.639f, 1.438f, 0, 1.04f}},
    {.key = "E5400", .height = 1944, .width = 2618, .pre = {1.700f, 0, 1.344f}},
    {.key = "E8700", .height = 2452, .width = 3264, .pre = {2.126f, 0, 1.599f}},
    {.key = "E8800", .height = 2452, .width = 3264, .pre = {2.126f, 0, 1.599f}},
    {.key = "FinePixS2Pro", .height = 3584, .width = 3583, .pattern = 0x61616161, .loader = IERawLoadFujiS2Pro,
     .pre = {1.424f, 0, 1.718f}, .black = 512},
    {.key = "FinePix S5000", .height = 2499, .width = 2500, .pattern = 0x49494949, .loader = IERawLoadFujiS5000,
     .pre = {1.639f, 0, 1.438f}},
    {.key = "FinePix S7000", .height = 3587, .width = 3588, .pattern = 0x49494949, .loader = IERawLoadFujiS7000,
     .pre = {1.81f, 0, 1.38f}},
    {.key = "FinePix E550", .height = 3587, .width = 3588, .pattern = 0x49494949, .loader = IERawLoadFujiS7000,
     .pre = {1.81f, 0, 1.38f}},
    {.key = "FinePix F700", .height = 2523, .width = 2524, .pattern = 0x49494949, .loader = IERawLoadFujiF700,
     .pre = {1.639f, 0, 1.438f}, .maximum = 0x3e00},
    {.key = "FinePix S20Pro", .height = 2523, .width = 2524, .pattern = 0x49494949, .loader = IERawLoadFujiF700,
     .pre = {1.639f, 0, 1.438f}, .maximum = 0x3e00},
    {.key = "Digital Camera KD-400Z", .height = 1712, .width = 2312, .rawWidth = 2336, .dataOffset = 4034,
     .pattern = 0x61616161, .loader = IERawLoadUnpacked10, .pre = {1.452f, 0, 1.765f}},
    {.key = "Digital Camera KD-510Z", .height = 1956, .width = 2592, .rawWidth = 2616, .dataOffset = 4032,
     .pattern = 0x61616161, .loader = IERawLoadUnpacked10, .pre = {1.15f, 0, 1.25f}},
    {.key = "MINOLTA", .match = Match::Make, .special = minolta},
    {.key = "*ist D", .height = 2024, .width = 3040, .pattern = 0x16161616, .loader = IERawLoadUnpacked12,
     .pre = {1.76f, 0, 1.5f}},
    {.key = "Optio S", .height = 1544, .width = 2068, .rawWidth = 3136, .pattern = 0x16161616,
     .loader = IERawLoadPacked12, .pre = {1.506f, 0, 1.152f}},
    {.key = "Optio S4", .height = 1737, .width = 2324, .rawWidth = 3520, .pattern = 0x16161616,
     .loader = IERawLoadPacked12, .pre = {1.366f, 0, 1.251f}},
    {.key = "Phase One", .match = Match::Make, .special = phaseOne},
    {.key = "Ixpress", .height = 4084, .width = 4080, .pattern = 0x49494949, .loader = IERawLoadIxpress,
     .pre = {1.963f, 0, 1.430f}},
    {.key = "Sinar", .match = Match::Make, .pre = {1.276f, 0, 1.432f}, .special = sinar},
    {.key = "Leaf", .match = Match::Make, .special = leaf},
    {.key = "DIGILUX 2", .height = 1928, .width = 2568, .dataOffset = 1024, .loader = IERawLoadUnpackedLE,
     .pre = {1.883f, 0, 1.367f}},
    {.key = "DMC-LC1", .height = 1928, .width = 2568, .dataOffset = 1024, .loader = IERawLoadUnpackedLE,
     .pre = {1.883f, 0, 1.367f}},
    {.key = "E-1", .pattern = 0x61616161, .loader = IERawLoadUnpackedLE, .pre = {1.57f, 0, 1.48f}, .black = 64},
    {.key = "E-10", .height = 1684, .width = 2256, .pattern = 0x94949494, .loader = IERawLoadUnpacked14,
     .pre = {1.43f, 0, 1.77f}},
    {.key = "E-20", .match = Match::ModelPrefix, .height = 1924, .width = 2576, .pattern = 0x94949494,
     .loader = IERawLoadUnpacked14, .pre = {1.43f, 0, 1.77f}},
    {.key = "C5050Z", .height = 1926, .width = 2592, .pattern = 0x16161616, .loader = IERawLoadOlympusCSeries,
     .pre = {1.533f, 0, 1.880f}},
    {.key = "C5060WZ", .height = 1935, .width = 2592, .pattern = 0x16161616, .loader = IERawLoadOlympusCSeries,
     .pre = {2.285f, 0, 1.023f}},
    {.key = "C8080WZ", .height = 2466, .width = 3280, .pattern = 0x16161616, .loader = IERawLoadOlympusCSeries,
     .pre = {1.56f, 0, 1.37f}},
    {.key = "N DIGITAL", .height = 2047, .width = 3072, .rawWidth = 4608, .dataOffset = 0x1a00,
     .pattern = 0x61616161, .loader = IERawLoadPacked12, .pre = {1.366f, 0, 1.251f}},
    {.key = "DSC-F828", .height = 2460, .width = 3288, .rawWidth = 3360, .left = 5, .colors = 4,
     .pattern = 0xb4b4b4b4, .loader = IERawLoadSony, .pre = {1.512f, 1.020f, 1.405f}, .special = sonyMatrix},
    // Makes other than Kodak.
    {.key = "Rollei", .match = Match::Make, .family = Family::NotKodak, .special = rollei},
    {.key = "SIGMA", .match = Match::Make, .family = Family::NotKodak, .colors = 3, .special = sigma},
    {.key = "PC-CAM 600", .family = Family::NotKodak, .height = 768, .width = 1024, .dataOffset = 1024,
     .pattern = 0x49494949, .loader = IERawLoadEightBit, .pre = {1.14f, 0, 1.0f}},
    {.key = "QV-2000UX", .family = Family::NotKodak, .height = 1208, .width = 1632, .pattern = 0x94949494,
     .loader = IERawLoadEightBit},
    {.key = "QV-3*00EX", .family = Family::NotKodak, .height = 1546, .width = 2070, .rawWidth = 2080,
     .pattern = 0x94949494, .loader = IERawLoadEightBit},
    {.key = "QV-4000", .family = Family::NotKodak, .height = 1700, .width = 2260, .pattern = 0x94949494,
     .loader = IERawLoadUnpacked14},
    {.key = "QV-5700", .family = Family::NotKodak, .height = 1924, .width = 2576, .pattern = 0x94949494,
     .loader = IERawLoadCasio},
    {.key = "EX-P600", .family = Family::NotKodak, .height = 2142, .width = 2844, .rawWidth = 4288,
     .pattern = 0x94949494, .loader = IERawLoadPacked12},
    {.key = "Nucore", .match = Match::Make, .family = Family::NotKodak, .special = nucore},
    // Kodak: the loader follows the compression after these rows.
    {.key = "NC2000F", .family = Family::Kodak, .left = 1, .pattern = 0x61616161, .pre = {1.509f, 0, 2.686f},
     .widthDelta = -4},
    {.key = "EOSDCS3B", .family = Family::Kodak, .left = 2, .pre = {1.479f, 0, 1.440f}, .widthDelta = -4},
    {.key = "EOSDCS1", .family = Family::Kodak, .left = 2, .pre = {1.386f, 0, 1.493f}, .widthDelta = -4},
    {.key = "DCS315C", .family = Family::Kodak, .pre = {1.068f, 0, 1.036f}, .black = 8},
    {.key = "DCS330C", .family = Family::Kodak, .pre = {1.012f, 0, 1.804f}, .black = 8},
    {.key = "DCS420", .family = Family::Kodak, .left = 2, .pre = {1.327f, 0, 1.357f}, .widthDelta = -4},
    {.key = "DCS460", .family = Family::Kodak, .left = 2, .pre = {1.724f, 0, 1.411f}, .widthDelta = -4},
    {.key = "DCS460A", .family = Family::Kodak, .left = 2, .colors = 1, .pattern = 0, .widthDelta = -4},
    {.key = "DCS520C", .family = Family::Kodak, .pre = {1.449f, 0, 1.319f}, .black = 180},
    {.key = "DCS560C", .family = Family::Kodak, .pre = {1.443f, 0, 1.291f}, .black = 188},
    {.key = "DCS620C", .family = Family::Kodak, .pre = {1.336f, 0, 1.488f}, .black = 180},
    {.key = "DCS62$", .family = Family::Kodak, .pre = {1.106f, 0, 1.287f}, .black = 180, .cmy = true},
    {.key = "DCS660C", .family = Family::Kodak, .pre = {1.335f, 0, 1.469f}, .black = 214},
    {.key = "DCS660M", .family = Family::Kodak, .colors = 1, .pattern = 0, .black = 214},
    {.key = "DCS72$", .family = Family::Kodak, .pre = {1.171f, 0, 1.370f}, .cmy = true},
    {.key = "DCS760C", .family = Family::Kodak, .pre = {1.06f, 0, 1.72f}},
    {.key = "DCS760M", .family = Family::Kodak, .colors = 1, .pattern = 0},
    {.key = "ProBack", .family = Family::Kodak, .pre = {1.06f, 0, 1.385f}},
    {.key = "PB645C", .match = Match::Model2Prefix, .family = Family::Kodak, .pre = {1.06f, 0, 1.50f}},
    {.key = "PB645H", .match = Match::Model2Prefix, .family = Family::Kodak, .pre = {1.20f, 0, 1.52f}},
    {.key = "PB645M", .match = Match::Model2Prefix, .family = Family::Kodak, .colors = 1, .pattern = 0},
    {.key = "DCS Pro 14n", .match = Match::ModelNoCase, .family = Family::Kodak, .pre = {1.0f, 0, 1.3f}},
    {.key = "DCS Pro 14nx", .match = Match::ModelNoCase, .family = Family::Kodak, .pre = {1.0f, 0, 1.3f}},
    {.key = "DCS Pro SLR/c", .match = Match::ModelNoCase, .family = Family::Kodak, .pre = {1.0f, 0, 1.3f}},
    {.key = "DCS Pro SLR/n", .match = Match::ModelNoCase, .family = Family::Kodak, .pre = {1.0f, 0, 1.3f}},
};

// '$' in a key stands for any one character (the CMY models of a series).
bool keyMatches(const char* key, const char* text) {
  // '*' is an ordinary character, as in the key "*ist D". The loop stops at the end of the shorter
  // text without judging the lengths.
  for (; *key && *text; ++key, ++text)
    if (*key != '$' && *key != *text) return false;
  // Both texts must end together, so '$' needs exactly one character: "DCS62$" accepts "DCS620"
  // but neither "DCS62" nor "DCS620C".
  return *key == 0 && *text == 0;
}

bool rowMatches(const CameraRow& r, const TIERawContext& c) {
  if (r.family == Family::Kodak && !isKodak(c)) return false;
  if (r.family == Family::NotKodak && isKodak(c)) return false;
  switch (r.match) {
    case Match::Model: return keyMatches(r.key, c.Model);
    case Match::ModelPrefix: return startsWith(c.Model, r.key);
    case Match::ModelNoCase: return strcasecmp(c.Model, r.key) == 0;
    case Match::Model2Prefix: return startsWith(c.Model2, r.key);
    // The width compared is the one read from the file, since no row has been applied yet. These
    // rows stand before the EOS model rows, so a Canon file with a listed width never gets to
    // those.
    case Match::CanonWidth: return c.IsCanon && c.RawWidth == r.number;
    case Match::Make: return strcasecmp(c.Make, r.key) == 0;
  }
  return false;
}

void applyRow(const CameraRow& r, TIERawContext& c) {
  // Raw sizes are written first, but Height and Width do not follow them: they were copied from
  // the file's raw sizes before the row search and change only where a row or its special says so.
  if (r.rawHeight != kKeep) c.RawHeight = r.rawHeight;
  if (r.rawWidth != kKeep) c.RawWidth = r.rawWidth;
  if (r.height != kKeep) c.Height = r.height;
  if (r.width != kKeep) c.Width = r.width;
  // Added even when the row gives no width, so a raw width of 1000 with -4 yields a picture 996
  // wide. It must come after the assignment above, or a fixed width would wipe it out.
  c.Width += r.widthDelta;
  if (r.dataOffset != kKeep) c.DataOffset = r.dataOffset;
  if (r.top != kKeep) c.TopMargin = r.top;
  if (r.left != kKeep) c.LeftMargin = r.left;
  if (r.colors != kKeep) c.Colors = r.colors;
  if (r.pattern != kKeepPattern) c.FilterPattern = uint32_t(r.pattern);
  if (r.loader) c.LoadRaw = r.loader;
  for (int i = 0; i < 4; ++i)
    if (r.pre[i] != 0) c.PreMul[i] = r.pre[i];
  if (r.black != kKeep) c.Black = r.black;
  if (r.maximum != kKeep) c.Maximum = r.maximum;
  if (r.cmy) c.IsCMY = 1;
  // Kept last because the specials read sizes, margins and the loader and correct them.
  if (r.special) r.special(c);
}

// The loader of a Kodak file by its compression; false for a compression no
// loader reads, which refuses the file whatever its model (a DC camera's
// loader would read its bytes as something they are not).
bool kodakCompression(TIERawContext& c) {
  switch (c.TIFFCompression) {
    case 0:
    case 1: c.LoadRaw = IERawLoadKodakEasy; break;
    case 7: c.LoadRaw = IERawLoadLosslessJPEG; break;
    // Accepted without choosing a loader: one must come from the row or from kodakDC, or the file
    // is refused as unsupported.
    case 32867: break;
    case 65000:
      if (c.KodakCompression == 32803) {
        c.LoadRaw = IERawLoadKodakCompressed;
      } else {
        c.LoadRaw = IERawLoadKodakYUV;
        // Rounds both sizes up to even numbers: 2041 becomes 2042 and 2040 stays.
        c.Height = (c.Height + 1) & ~1;
        c.Width = (c.Width + 1) & ~1;
        c.FilterPattern = 0;
      }
      break;
    default: c.LoadRaw = nullptr; return false;
  }
  return true;
}

void kodakDC(TIERawContext& c) {
  // The file size tells the two picture sizes of the DC20 and DC25 apart.
  const bool large = c.FileSize > 99999;
  if (equalText(c.Model, "DC20") || std::strstr(c.Model, "DC25")) {
    const bool dc25 = !equalText(c.Model, "DC20");
    if (dc25) setText(c.Model, "DC25");
    c.Height = 242;
    c.Width = large ? 501 : 249;
    c.RawWidth = large ? 512 : 256;
    // A DC20 has its data just past one raw row: at 513 for the large size and 257 for the small
    // one. RawWidth must be set before this line.
    c.DataOffset = dc25 ? (large ? 15937 : 15681) : c.RawWidth + 1;
    c.Colors = 4;
    c.FilterPattern = dc25 ? 0xb4b4b4b4 : 0x8d8d8d8d;
    if (!dc25) IERawKodakDC20Matrix(c, 0.5f);
    c.PreMul[1] = 1.179f, c.PreMul[2] = 1.209f, c.PreMul[3] = 1.036f;
    c.LoadRaw = IERawLoadKodakEasy;
  } else if (equalText(c.Model, "Digital Camera 40")) {
    setText(c.Model, "DC40");
    c.Height = 512, c.Width = 768, c.DataOffset = 1152;
    c.LoadRaw = IERawLoadKodakRADC;
  } else if (std::strstr(c.Model, "DC50")) {
    setText(c.Model, "DC50");
    c.Height = 512, c.Width = 768, c.DataOffset = 19712;
    c.LoadRaw = IERawLoadKodakRADC;
  } else if (std::strstr(c.Model, "DC120")) {
    setText(c.Model, "DC120");
    c.Height = 976, c.Width = 848;
    // Replaces the lossless JPEG loader that kodakCompression picked for 7. The data offset stays
    // as the file gave it.
    c.LoadRaw = c.TIFFCompression == 7 ? IERawLoadKodakJPEG : IERawLoadKodakDC120;
  }
}

}  // namespace

// Needs Make, Model, Head, the raw sizes and the compression filled in. Returns 0 with the loader
// chosen and the stream at the sensor data, or 1 after reporting through fail. The order is
// defaults, make, row, Kodak steps, checks, colour set-up; each stage may override the one before.
int32_t IERawCameraParameters(TIERawContext& c) {
  // A null loader stands for an unsupported camera until some stage sets one, and is tested after
  // all of them.
  c.LoadRaw = nullptr;
  c.Height = c.RawHeight;
  c.Width = c.RawWidth;
  c.TopMargin = c.LeftMargin = 0;
  c.Colors = 3;
  c.FilterPattern = 0x94949494;
  c.Black = 0;
  c.IsCMY = c.IsFoveon = c.UseColorMatrix = 0;
  for (float& p : c.PreMul) p = 1;
  c.XMag = c.YMag = 1;
  c.Maximum = 0x4000;
  c.IsCanon = equalText(c.Make, "Canon");
  // No sensor is a million cells wide or high: larger sizes from a file are refused before any
  // arithmetic on them.
  constexpr int32_t kMaxSide = 1 << 20;
  if (c.RawWidth < 0 || c.RawHeight < 0 || c.RawWidth > kMaxSide || c.RawHeight > kMaxSide)
    return ie::detail::raw::fail("camera RAW: a raw size of %d x %d is out of range", c.RawWidth, c.RawHeight), 1;

  if (c.IsCanon) {
    // "HEAPCCDR" at offset 6 marks a CIFF file. Any other Canon file gets the lossless JPEG
    // loader. A CIFF file with a raw width of 0 gets no loader here and depends on its row to name
    // one.
    if (std::memcmp(c.Head + 6, "HEAPCCDR", 8) != 0) {
      c.FilterPattern = 0x61616161;
      c.LoadRaw = IERawLoadLosslessJPEG;
    } else if (c.RawWidth) {
      c.LoadRaw = IERawLoadCanonCompressed;
    }
  } else if (equalText(c.Make, "NIKON")) {
    c.LoadRaw = IERawNikonIsCompressed(c) ? IERawLoadNikonCompressed : IERawLoadNikon;
  }

  for (const CameraRow& r : kCameras)
    if (rowMatches(r, c)) {
      applyRow(r, c);
      break;
    }
  // Matched by model text after the search, because a row has no member for the vertical scale.
  if (equalText(c.Model, "D1X")) c.YMag = 2;
  if (equalText(c.Model, "NC2000F")) c.CurveLength = 176;

  if (isKodak(c)) {
    // Runs after the rows, so the compression overrides a loader named by a row; kodakDC then
    // overrides the compression for the DC models it knows. An unknown compression ends here
    // before kodakDC could choose a loader for it.
    if (!kodakCompression(c))
      return ie::detail::raw::fail("camera RAW: Kodak compression %d is not supported", c.TIFFCompression), 1;
    kodakDC(c);
  }

  if (!c.LoadRaw || c.Height == 0)
    return ie::detail::raw::fail("camera RAW: %s %s is not supported", c.Make, c.Model), 1;
  // Rows often give a picture size alone; a raw size missing from the file then takes that size.
  if (c.RawHeight == 0) c.RawHeight = c.Height;
  if (c.RawWidth == 0) c.RawWidth = c.Width;
  // Sizes come from the file: refuse what no sensor has before anything is allocated.
  const uint64_t cells = uint64_t(uint32_t(c.Height)) * uint64_t(uint32_t(c.Width));
  // Going through uint32_t turns a negative size into a huge one instead of a small product, and
  // two 32-bit factors cannot overflow 64 bits.
  const uint64_t rawCells = uint64_t(uint32_t(c.RawHeight)) * uint64_t(uint32_t(c.RawWidth));
  if (c.Height < 3 || c.Width < 3 || cells > c.MaxCells || c.RawHeight < 0 || c.RawWidth < 0 ||
      rawCells > c.MaxCells || c.TopMargin < 0 || c.LeftMargin < 0)
    return ie::detail::raw::fail("camera RAW: a %d x %d picture (raw %d x %d) is out of range", c.Width, c.Height,
                                 c.RawWidth, c.RawHeight),
           1;
  // The sensor data must be able to describe the cells before a buffer is
  // made for them. No loader gets more than 256 cells from a byte (Canon's
  // compressed blocks spend two bits on 64 cells at the least; the others a
  // bit or more on each); small sensors pass anyway, as a file cut short
  // shows what it has.
  constexpr uint64_t kMostCellsPerByte = 256, kAlwaysAllowedCells = uint64_t(1) << 22;
  // An offset outside the file counts as no data, which leaves just the fixed allowance of 4194304
  // cells.
  const int64_t dataBytes = c.DataOffset >= 0 && c.DataOffset < c.FileSize ? c.FileSize - c.DataOffset : 0;
  // With 10000 bytes the product is 2560000, so the allowance of 4194304 applies; with 100000
  // bytes the limit rises to 25600000 cells. The larger of the picture and raw areas must fit.
  if (std::max(cells, rawCells) > std::max(kAlwaysAllowedCells, uint64_t(dataBytes) * kMostCellsPerByte))
    return ie::detail::raw::fail("camera RAW: a %d x %d picture (raw %d x %d) cannot come from the %lld bytes of its data",
                                 c.Width, c.Height, c.RawWidth, c.RawHeight, (long long)dataBytes),
           1;
  // UseColorMatrix was cleared at the start, so if it is set here a step since then has already
  // supplied a matrix, which must not be replaced.
  if (c.Colors == 4 && !c.UseColorMatrix) IERawCMYGMatrix(c);
  if (c.UseColorMatrix)
    for (int i = 0; i < 4; ++i) {
      // Rows 0 and 2 take the red and blue scale across all four columns; row 1, green, is left
      // alone.
      c.ColorMatrix[0][i] *= c.RedScale;
      c.ColorMatrix[2][i] *= c.BlueScale;
    }
  if (c.FourColorRGB && c.FilterPattern && c.Colors == 3) {
    for (int i = 0; i < 32; i += 4) {
      // A nibble holds two cells of two bits each. 9 is colours 1 and 2, 6 is colours 2 and 1,
      // counted from the low bits; in both, colour 1 becomes 3. The greens beside red keep 1, so
      // 0x94949494 turns into 0xb4b4b4b4 and 0x61616161 into 0xe1e1e1e1.
      const uint32_t nibble = (c.FilterPattern >> i) & 15;
      if (nibble == 9) c.FilterPattern ^= 2u << i;        // 9 -> 11
      else if (nibble == 6) c.FilterPattern ^= 8u << i;   // 6 -> 14
    }
    c.Colors = 4;
    // The new fourth colour is still green, so it starts with the same multiplier.
    c.PreMul[3] = c.PreMul[1];
    // Green is split between two columns, each with half the weight, so that their sum is
    // unchanged: 0.8 becomes 0.4 and 0.4.
    if (c.UseColorMatrix)
      for (auto& row : c.ColorMatrix) row[3] = row[1] /= 2;
  }
  // Specials and file tests may have moved the stream, so it is placed at the sensor data for the
  // loader as the last step.
  c.Stream->seek(c.DataOffset);
  return 0;
}
