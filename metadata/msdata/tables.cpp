// The maker-note tag tables. The description is the text shown; the name repeats it.
// Code lists are kept word for word, quirks included (the stray ";" behind Olympus' "Macro"),
// except where a quirk would show a wrong value, which is mended:
// - Nikon's quality list lacked the comma before "10:": code 6 read "SXGA Fine10:2 Mpixel
//   Basic" and code 10 nothing at all;
// - Olympus' macro list wrote "0=Normal": the normal mode (0) read as no value;
// - Canon's AEB Sequence list (callbacks.cpp) lacked the comma before "1:": setting 0 read as
//   both settings' texts run together and setting 1 as nothing;
// - Canon's compression-rate list (callbacks.cpp) gave codes 1 and 3 each other's texts.
// Canon's camera settings that are codes of their own, not levels, are shown as stored, and the
// self timer is read from its own item (callbacks.cpp gives the readings behind both).
#include <iterator>

#include "metadata/msData.h"

namespace {

// Each table below is made of these rows at compile time, and the functions at the end wrap the
// tables for callers. A row without codes carries an empty list, not a null pointer, so its list
// can be scanned like the others. A row without a callback carries a null pointer, which has to be
// tested before it is called.
constexpr TTagRow row(uint16_t tag, const char* text, const char* codes = "", TTagCallBack callBack = nullptr) {
  // Fields not set below keep the defaults TTagRow gives them. The tables are constexpr, so a new
  // field without a default initialiser would have to be set here or they would stop compiling.
  TTagRow r;
  r.Tag = tag;
  r.Name = text;
  r.Description = text;
  r.CodeList = codes;
  r.ValueCallBack = callBack;
  return r;
}

// A code list is "code:text" pairs parted by commas, so a text cannot itself hold a comma. Here a
// stored 1 reads as "On". Both Casio's second table and Fuji's use this list, so an edit changes
// rows of both makers.
constexpr const char* kOffOn = "0:Off,1:On";

// The numbering is this note format's own: 0x0003 is Quality here but Color Mode in kNikonRows2,
// so the two tables cannot stand in for each other. Where a list is split over two literals, the
// compiler joins them with nothing between, so the first must end in its comma: without it, code
// 10 would run on into "11:2 Mpixel Normal". Lists may have gaps: ISOSpeed has no text for 1 or 3.
constexpr TTagRow kNikonRows1[] = {
    row(0x0002, "FamilyID"),
    row(0x0003, "Quality",
        "1:Vga Basic,2:Vga Normal,3:Vga Fine,4:SXGA Basic,5:SXGA Normal,6:SXGA Fine,10:2 Mpixel Basic,"
        "11:2 Mpixel Normal,12:2 Mpixel Fine"),
    row(0x0004, "ColorMode", "1:Color,2:Monochrome"),
    row(0x0005, "ImageAdjustment", "0:Normal,1:Bright+,2:Bright-,3:Contrast+,4:Contrast-"),
    row(0x0006, "ISOSpeed", "0:ISO80,2:ISO160,4:ISO320,5:ISO100"),
    row(0x0007, "WhiteBalance",
        "0:Auto,1:Preset,2:Daylight,3:Incandescense,4:Fluorescence,5:Cloudy,6:SpeedLight"),
    row(0x0008, "Focus"),
    row(0x0009, "Skip"),
    row(0x000A, "DigitalZoom"),
    row(0x000B, "Converter", "0:Not used,1:Used"),
    row(0x0F00, "Skip"),
};
// The count is written out by hand so that a row lost or doubled in an edit stops the build.
// Change it together with the table.
static_assert(std::size(kNikonRows1) == 11);

// Names are not unique here: 0x0003 and 0x008D are both "Color Mode", 0x000F and 0x0086 both
// "Digital Zoom", 0x0080 and 0x0081 both "Image Adjustment". Only the tag number tells such rows
// apart. No row has a code list; 0x0084 and 0x008D have callbacks instead.
constexpr TTagRow kNikonRows2[] = {
    row(0x0001, "Family ID"),
    row(0x0002, "ISO Speed"),
    row(0x0003, "Color Mode"),
    row(0x0004, "Quality"),
    row(0x0005, "White Balance"),
    row(0x0006, "Image Sharpening"),
    row(0x0007, "Focus Mode"),
    row(0x0008, "Flash Setting"),
    row(0x0009, "Auto Flash Mode"),
    row(0x000A, "Skip"),
    row(0x000B, "White Bias Value"),
    row(0x000F, "Digital Zoom"),
    row(0x0010, "Skip"),
    row(0x0011, "Skip"),
    row(0x0080, "Image Adjustment"),
    row(0x0081, "Image Adjustment"),
    row(0x0082, "Adapter"),
    row(0x0084, "Lens information", "", NikonLensText),
    row(0x0085, "Manual Focus Distance"),
    row(0x0086, "Digital Zoom"),
    row(0x0088, "Focus Area"),
    row(0x0089, "Mode"),
    row(0x008D, "Color Mode", "", NikonColorModeText),
    row(0x008F, "Scene Mode"),
    row(0x0092, "Hue Adjustment"),
    row(0x0094, "Saturation"),
    row(0x0095, "Noise Reduction"),
    row(0x0F00, "Skip"),
};
static_assert(std::size(kNikonRows2) == 28);

// Epson's and Sanyo's tables also use 0x0201 and 0x0202, but only this one gives them code lists,
// so a list added here does nothing for the other two.
constexpr TTagRow kOlympusRows[] = {
    row(0x0200, "SpecialMode"),
    row(0x0201, "JpegQual", "1:SQ,2:HQ,3:SHQ,4:Raw"),
    row(0x0202, "Macro", "0:Normal,1:Macro;"),
    row(0x0203, "Skip"),
    row(0x0204, "Digital Zoom Ratio"),
    row(0x0205, "Skip"),
    row(0x0206, "Skip"),
    row(0x0207, "Firmware"),
    row(0x0208, "Picture Info"),
    row(0x0209, "Camera ID"),
    row(0x0F00, "Skip"),
    row(0x1004, "Flash Mode"),
    row(0x1006, "Bracket"),
    row(0x100B, "Focus Mode"),
    row(0x100C, "Focus Distance"),
    row(0x100D, "Zoom"),
    row(0x100E, "Macro Focus"),
    row(0x100F, "Sharpness"),
    row(0x1011, "Color Matrix"),
    row(0x1012, "Black Level"),
    row(0x1015, "White Balance"),
    row(0x1017, "Red Bias"),
    row(0x1018, "Blue Bias"),
    row(0x101A, "SerialNumber"),
    row(0x1023, "Flash Bias"),
    row(0x1029, "Contrast"),
    row(0x102A, "Sharpness Factor"),
    row(0x102B, "Color Control"),
    row(0x102C, "Valid Bits"),
    row(0x102D, "Coring Filter"),
    row(0x102E, "Final Width"),
    row(0x102F, "Final Height"),
    row(0x1034, "Compression Ratio"),
};
static_assert(std::size(kOlympusRows) == 33);

// Codes are matched to the stored number, which may be wider than 16 bits: DigitalZoom's 65537 cut
// to 16 bits would be 1 and find no text. Nor are they sorted: CCDSensitivity has 250 before 244
// and ends with 80 and 100, so a lookup cannot stop at the first larger code.
constexpr TTagRow kCasioRows1[] = {
    row(0x0001, "RecordingMode", "1:Single Shutter,2:Panorama,3:Night Scene,4:Portrait,5:Landscape"),
    row(0x0002, "Quality", "1:Economy,2:Normal,3:Fine"),
    row(0x0003, "FocusingMode", "2:Macro,3:Auto Focus,4:Manual Focus,5:Infinity"),
    row(0x0004, "FlashMode", "1:Auto,2:On,3:Off,4:Red Eye Reduction"),
    row(0x0005, "FlashIntensity", "11:Weak,13:Normal,15:Strong"),
    row(0x0006, "ObjectDistance"),
    row(0x0007, "WhiteBalance", "1:Auto,2:Tungsten,3:Daylight,4:Fluorescent,5:Shade,129:Manual"),
    row(0x0008, "Skip"),
    row(0x0009, "Skip"),
    row(0x000A, "DigitalZoom", "65536:Off,65537:2X Digital Zoom"),
    row(0x000B, "Sharpness", "0:Normal,1:Soft,2:Hard"),
    row(0x000C, "Contrast", "0:Normal,1:Low,2:High"),
    row(0x000D, "Saturation", "0:Normal,1:Low,2:High"),
    row(0x000E, "Skip"),
    row(0x000F, "Skip"),
    row(0x0010, "Skip"),
    row(0x0011, "Skip"),
    row(0x0012, "Skip"),
    row(0x0013, "Skip"),
    row(0x0014, "CCDSensitivity", "64:Normal,125:+1.0,250:+2.0,244:+3.0,80:Normal,100:High"),
    row(0x0015, "Skip"),
    row(0x0016, "Skip"),
    row(0x0017, "Skip"),
    row(0x0018, "Skip"),
    row(0x0019, "Skip"),
    row(0x001A, "Skip"),
};
// The tags run from 0x0001 to 0x001A without a gap, which makes 26.
static_assert(std::size(kCasioRows1) == 26);

// The stored code is one above the level shown: 0 reads "-1", 1 "Normal", 2 "+1". kCasioRows1
// numbers the same settings differently, with 0 as Normal, so its rows cannot share this list.
constexpr const char* kCasioLevel = "0:-1,1:Normal,2:+1";

// Notes that begin with "QVC".
constexpr TTagRow kCasioRows2[] = {
    row(0x0002, "Thumbnail Dimensions"),
    row(0x0003, "Thumbnail Size"),
    row(0x0004, "Thumbnail OffSet"),
    row(0x0008, "Quality", "1:Fine,2:Super Fine"),
    row(0x0009, "ImageSize",
        "0:640 x 480,4:1600 x 1200,5:2048 x 1536,20:2288 x 1712,21:2592 x 1944,22:2304 x 1728,36:3008 x 2008"),
    row(0x000D, "FocusMode", "0:Normal,1:Macro"),
    row(0x0014, "IsoSensitivity", "3:50,4:64,6:100,9:200"),
    row(0x0019, "WhiteBalance", "0:Auto,1:Daylight,2:Shade,3:Tungsten,4:Fluorescent,5:Manual"),
    row(0x001D, "Focal Length (.1 mm)"),
    row(0x001F, "Saturation", kCasioLevel),
    row(0x0020, "Contrast", kCasioLevel),
    row(0x0021, "Sharpness", kCasioLevel),
    row(0x0E00, "\tPrint Image Matching Info"),
    row(0x2000, "Skip"),
    row(0x2001, "Skip"),
    row(0x2002, "Skip"),
    row(0x2003, "Skip"),
    row(0x2011, "White Balance Bias"),
    row(0x2013, "Skip"),
    row(0x2012, "White Balance", "0:Manual,1:Auto,4:Flash,12:Flash"),
    row(0x2021, "Skip"),
    row(0x2022, "Object Distance (mm)"),
    row(0x2023, "Skip"),
    row(0x2031, "Skip"),
    row(0x2032, "Skip"),
    row(0x2033, "Skip"),
    row(0x2034, "Flash Distance"),
    row(0x3000, "Record Mode", "2:Normal"),
    row(0x3001, "Self Timer", kOffOn),
    row(0x3002, "Quality", "1:Economy,2:Normal,3:Fine"),
    row(0x3003, "Focus Mode", "1:Fixed,3:Auto Focus,6:Multi-Area Auto Focus"),
    row(0x3005, "Skip"),
    row(0x3006, "Time Zone"),
    row(0x3007, "Bestshot Mode", kOffOn),
    row(0x3011, "Skip"),
    row(0x3012, "Skip"),
    row(0x3013, "Skip"),
    row(0x3014, "CCD Sensitivity"),
    row(0x3015, "Color Mode", kOffOn),
    row(0x3016, "Enhancement", kOffOn),
    row(0x3017, "Filter", kOffOn),
    row(0x3018, "Skip"),
    row(0x3019, "Skip"),
    row(0x301A, "Skip"),
    row(0x301B, "Skip"),
};
// The rows are not strictly in tag order (0x2013 stands before 0x2012), so a binary search over
// the bare array would not be valid. "Quality" occurs twice with different codes: 1 is "Fine"
// under 0x0008 but "Economy" under 0x3002.
static_assert(std::size(kCasioRows2) == 45);

// The steps are multiples of 256, and the larger code is the lower level: 256 is High, 512 is Low.
// Color and Tone share it; Sharpness counts from 1 to 5 and needs its own list.
constexpr const char* kFujiLevel = "0:Normal,256:High,512:Low";

// Tag 0x0000 is a real entry here, as in Canon's and Minolta's tables, so zero cannot serve as a
// "no tag" mark. Several codes may share a text: Sharpness 1 and 2 both read "Soft", so a code
// cannot be recovered from its text.
constexpr TTagRow kFujiRows[] = {
    row(0x0000, "Version"),
    row(0x1000, "Quality"),
    row(0x1001, "Sharpness", "1:Soft,2:Soft,3:Normal,4:Hard,5:Hard"),
    row(0x1002, "WhiteBalance",
        "0:Auto,256:Daylight,512:Cloudy,768:DaylightColor-fluorescence,769:DaywhiteColor-fluorescence,"
        "770:White-fluorescence,1024:Incandenscense,3840:Custom white balance."),
    row(0x1003, "Color", kFujiLevel),
    row(0x1004, "Tone", kFujiLevel),
    row(0x1010, "FlashMode", "0:Auto,1:On,2:Off,3:Red-eye reduction"),
    row(0x1011, "FlashStrength"),
    row(0x1020, "Macro", kOffOn),
    row(0x1021, "Focusmode", "0:Auto Focus,1:Manual Focus"),
    row(0x1030, "SlowSync", kOffOn),
    row(0x1031, "PictureMode",
        "0:Auto,1:Portrait scene,2:Landscape scene,4:Sports scene,5:Night scene,6:Program AE,"
        "256:Aperture prior AE,512:Shutter prior AE,768:Manual exposure"),
    row(0x1032, "Skip"),
    row(0x1100, "ContTake/Bracket", kOffOn),
    row(0x1200, "Skip"),
    row(0x1300, "BlurWarning", "0:No blur warning,1:Blur warning"),
    row(0x1301, "FocusWarning", "0:Auto Focus good,1:Out of focus"),
    row(0x1302, "AEWarning", "0:AE good,1:Over exposure"),
};
static_assert(std::size(kFujiRows) == 18);

// No row has a code list. 0x0001, 0x0004 and 0x000F go through callbacks, so changes to how those
// values read belong in the callbacks, not in this table.
constexpr TTagRow kCanonRows[] = {
    row(0x0000, "Skip"),
    row(0x0001, "ExposureInfo1", "", CanonExposureInfo1Text),
    row(0x0002, "Skip"),
    row(0x0003, "Skip"),
    row(0x0004, "ExposureInfo2", "", CanonExposureInfo2Text),
    row(0x0006, "ImageType"),
    row(0x0007, "FirmwareVersion"),
    row(0x0008, "ImageNumber"),
    row(0x0009, "OwnerName"),
    row(0x000A, "Skip"),
    row(0x000B, "Skip"),
    row(0x000C, "CameraSerialNumber"),
    row(0x000D, "Skip"),
    row(0x000E, "Skip"),
    row(0x000F, "CustomFunctions", "", CanonCustomFunctionsText),
    row(0x0010, "Skip"),
};
// Tags 0x0000 to 0x0010 would make 17 rows; 0x0005 has none, which leaves 16.
static_assert(std::size(kCanonRows) == 16);

constexpr TTagRow kEpsonRows[] = {
    row(0x0200, "Special Mode"),
    row(0x0201, "JpegQuality"),
    row(0x0202, "Macro"),
    row(0x0203, "Skip"),
    row(0x0204, "DigiZoom"),
    row(0x0209, "CameraID"),
    row(0x020A, "Comments"),
    row(0x020B, "Width"),
    row(0x020C, "Height"),
    row(0x020D, "SoftRelease"),
    row(0x0300, "??"),
    row(0x0F00, "skip"),
};
static_assert(std::size(kEpsonRows) == 12);

// The first five rows match Epson's in tag and name, but 0x0F00 is "DataDump" here and a skip
// entry there, so the tables cannot be merged as they stand.
constexpr TTagRow kSanyoRows[] = {
    row(0x0200, "Special Mode"),
    row(0x0201, "JpegQuality"),
    row(0x0202, "Macro"),
    row(0x0203, "Skip"),
    row(0x0204, "DigiZoom"),
    row(0x0F00, "DataDump"),
};
static_assert(std::size(kSanyoRows) == 6);

constexpr TTagRow kMinoltaRows[] = {
    row(0x0000, "ModelID"),
    row(0x0E00, "PIMdata"),
};
static_assert(std::size(kMinoltaRows) == 2);

}  // namespace

// Each function builds its table on its first call and then returns the same object, which lives
// until the program ends. A local static is initialised once even when threads race to it, and it
// is ready for a caller that runs during another file's static initialisation, which a global
// table would not promise.
#define VEP_MAKER_TABLE(Function, Rows)                  \
  const TTagTable& Function() {                          \
    static const TTagTable table = MakeTagTable(Rows);   \
    return table;                                        \
  }

// Nothing checks that a function's name fits its rows: with the two Nikon arrays swapped this
// would still compile, and 0x0003 would be named wrongly in both formats. The lines take no
// semicolon because each expands to a whole function definition. They stand outside the unnamed
// namespace so that other files can link to the functions while the arrays stay private.
VEP_MAKER_TABLE(NikonTagTable1, kNikonRows1)
VEP_MAKER_TABLE(NikonTagTable2, kNikonRows2)
VEP_MAKER_TABLE(OlympusTagTable, kOlympusRows)
VEP_MAKER_TABLE(CasioTagTable1, kCasioRows1)
VEP_MAKER_TABLE(CasioTagTable2, kCasioRows2)
VEP_MAKER_TABLE(FujiTagTable, kFujiRows)
VEP_MAKER_TABLE(CanonTagTable, kCanonRows)
VEP_MAKER_TABLE(EpsonTagTable, kEpsonRows)
VEP_MAKER_TABLE(SanyoTagTable, kSanyoRows)
VEP_MAKER_TABLE(MinoltaTagTable, kMinoltaRows)

#undef VEP_MAKER_TABLE
