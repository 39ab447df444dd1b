// Value call-backs of the maker tables: Nikon colour mode and lens, Canon sub-fields.
#include <iterator>
#include <span>
#include <vector>

#include "metadata/exifdata/internal.h"
#include "metadata/msData.h"

namespace {

constexpr const char* kCrLf = "\r\n";

// One field of a Canon settings array: item is counted from 1 in the value list.
struct SubField {
  const char* name;
  int item;
  const char* codes;
};

constexpr const char* kLowNormalHigh = "65535:Low,0:Normal,1:High";

// Camera settings (tag 0x0001). Item 1 holds the array's byte count, so the camera's
// setting n is item n + 1: the self-timer delay (tenths of a second) is item 3, behind the
// macro mode of item 2. Canon_PowerShot_S40.jpg and Canon_DIGITAL_IXUS_400.jpg hold macro
// mode 2 ("Normal") in item 2 and 0 in item 3, which exiftool reads as Self Timer "Off";
// item 2 read again would give both a self timer of 2.
// Metering mode, AF point, exposure mode and continuous focus are codes of their own, not a
// low/normal/high level, so they are shown as stored: on the S40 and the IXUS 400 exiftool
// reads exposure modes 1 and 0 as "Program AE" and "Easy" (a level list says "High" and
// "Normal"), continuous focus 0 as "Single" (not "Normal"), and metering modes 5 and 3 and
// AF points 0x3003 and 0x4001 as "Center-weighted average", "Evaluative", "Center" and
// automatic selection, none of which a level list would show at all.
// The compression rate's list gave "Fine" to code 1 and "Basic" to code 3, the wrong way round:
// Canon_DIGITAL_IXUS_400.jpg holds 3 and exiftool reads it as "Fine" (1 as "Economy"), so the
// IXUS showed its fine pictures as "Basic". The two codes are swapped back, the texts kept.
constexpr SubField kExposureInfo1[] = {
    {"Macro mode", 2, "1:Macro,2:Normal"},
    {"Self Timer", 3, ""},
    {"Compression Rate", 4, "0:SuperFine,1:Basic,2:Normal,3:Fine,5:SuperFine"},
    {"Flash Mode", 5, "0:Not fired,1:Auto,2:On,3:Red-eye,4:Slow sync,5:Auto+red-eye,6:On+red eye,16:External flash"},
    {"Drive Mode", 6, "0:Single,1:Continuous"},
    {"Focus Mode", 8, "0:One-Shot,1:AI Servo,2:AI Focus,3:MF,4:Single,5:Continuous,6:MF"},
    {"Image Size", 11, "0:Large,1:Medium,2:Small,4:5MPixel,5:2 MPixel,6:1.5 MPixel"},
    {"Easy Shoot", 12,
     "0:Full Auto,1:Manual,2:Landscape,3:Fast Shutter,4:Slow Shutter,5:Night,6:B&W,7:Sepia,8:Portrait,9:Sports,"
     "10:Macro/Close-Up,11:Pan Focus"},
    {"Contrast", 14, kLowNormalHigh},
    {"Saturation", 15, kLowNormalHigh},
    {"Sharpness", 16, kLowNormalHigh},
    {"CCD ISO", 17, "0:Not used,15:auto,16:50,17:100,18:200,19:400"},
    {"Metering Mode", 18, ""},
    {"AF Point", 20, ""},
    {"Exposure Mode", 21, ""},
    {"Long focal", 24, ""},
    {"Short focal", 25, ""},
    {"Focal Units", 26, ""},
    {"Flash Details", 29, ""},
    {"Focus Mode", 33, ""},
};

// Shot information (tag 0x0004).
constexpr SubField kExposureInfo2[] = {
    {"White balance", 8, "0:Auto,1:Sunny,2:Cloudy,3:Tungsten,4:Flourescent,5:Flash,6:Custom"},
    {"Sequence Number", 9, ""},
    {"OpticalZoom Step", 11, ""},
    {"AF point", 14, ""},
    {"Flash bias", 16,
     "65472:-2 EV,65484:-1.67 EV,65488:-1.50 EV,65492:-1.33 EV,65504:-1 EV,65516:-0.67 EV,65520:-0.50 EV,"
     "65524:-0.33 EV,0:0 EV,12:0.33 EV,16:0.50 EV,20:0.67 EV,32:1 EV,44:1.33 EV,48:1.50 EV,52:1.67 EV,64:2 EV"},
    {"Distance", 19, ""},
};

// Custom functions 1 to 15 (tag 0x000F): each item holds function number * 256 + setting.
struct CustomFunction {
  const char* name;
  const char* codes;
};
constexpr CustomFunction kCustomFunctions[] = {
    {"Noise Reduction", "0: Off,1: On"},
    {"Shutter AE Lock Button", "0:AF/AE lock,1:AE lock/AF,2:AF/AF lock,3:AE+release/AE+AF"},
    {"Mirror Lockup", "0:Disable,1:Enable"},
    {"Exposure Level", "0:1/2 stop,1:1/3 stop"},
    {"AF Assist", "0:On (auto),1:Off"},
    {"AV Shutter Speed", "0:Automatic,1: 1/200 (fixed)"},
    // The comma before "1:" is mended (see tables.cpp); the texts' own commas are read as part of
    // them by CodeLookup.
    {"AEB Sequence", "0:0, -, + / Enabled,1: 0, -, + / Disabled,2: -, 0, + / Enabled,3: -, 0, + / Disabled"},
    {"Shutter Sync", "0:1st-curtain sync,1: 2nd-curtain sync"},
    {"Lens AF Button", "0:AF stop,1:Operate AF,2:Lock AE and start timer"},
    {"Fill Flash Reduction", "0:Enable,1:Disable"},
    {"Menu Return", "0:Top,1:Previous (volatile),2:Previous"},
    {"Set Button", "0:Not assigned,1:Change quality,2:Change ISO speed,3:Select parameters"},
    {"Sensor Cleaning", "0:Disable,1:Enable"},
    {"Superimposed Display", "0: On,1: Off"},
    {"Shutter Release w/o CF Card", "0:Enable,1:Disable"},
};
static_assert(std::size(kCustomFunctions) == 15);

std::string subFieldLine(const std::string& name, const std::string& value) {
  return value.empty() ? std::string() : kCrLf + name + NameValueSeparator + value;
}

std::string subFieldLines(const std::string& text, std::span<const SubField> fields) {
  const std::vector<std::string> items = vep::meta::detail::SplitAt(text, CodeListSeparator);
  std::string lines;
  for (const SubField& f : fields) {
    const std::string item = size_t(f.item) <= items.size() ? Trim(items[size_t(f.item - 1)]) : std::string();
    lines += subFieldLine(f.name, *f.codes ? CodeLookup(f.codes, item) : item);
  }
  return lines;
}

}  // namespace

std::string NikonColorModeText(const std::string& text) {
  const std::string mode = Copy(text, 2, 5);  // after the opening quote
  if (mode == "MODE1") return "Mode1 (sRGB)";
  if (mode == "MODE2") return "Mode 2 (Adobe RGB)";
  if (mode == "MODE3") return "Mode 3 (sRGB): higher saturation";
  return mode;
}

std::string NikonLensText(const std::string& text) {
  // Shortest and longest focal length, then the apertures at each.
  const std::vector<std::string> parts = vep::meta::detail::SplitAt(text, ValueListSeparator);
  auto part = [&](size_t i) { return i < parts.size() ? ParseRationalText(parts[i]) : 0.0; };
  return Format("%0.1f-%0.1f(mm)  F%0.1f-F%0.1f", part(0), part(1), part(2), part(3));
}

std::string CanonExposureInfo1Text(const std::string& text) { return subFieldLines(text, kExposureInfo1); }

std::string CanonExposureInfo2Text(const std::string& text) { return subFieldLines(text, kExposureInfo2); }

std::string CanonCustomFunctionsText(const std::string& text) {
  // Every item is read, the last one included: the byte count in item 1 covers it. An EOS
  // D60 stores 32 bytes, the count and functions 1 to 15, so leaving out the last item
  // would never show "Shutter Release w/o CF Card"; exiftool reads a note laid out that
  // way with all fifteen functions.
  std::string lines;
  for (const std::string& raw : vep::meta::detail::SplitAt(text, CodeListSeparator)) {
    int v = 0;
    if (!TryStrToInt(Trim(raw), v)) continue;
    const int function = v / 256;
    // Item 1 is the array's byte count (function 0); larger values are no settings.
    if (v < 0 || v > 4095 || function == 0) continue;
    const CustomFunction& f = kCustomFunctions[size_t(function - 1)];
    lines += subFieldLine(f.name, Trim(CodeLookup(f.codes, IntToStr(v % 256))));
  }
  return lines;
}

bool GivesSubFieldLines(TTagCallBack callBack) {
  return callBack == CanonExposureInfo1Text || callBack == CanonExposureInfo2Text ||
         callBack == CanonCustomFunctionsText;
}
