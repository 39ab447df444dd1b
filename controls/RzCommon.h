#pragma once
// Shared colour arithmetic, border drawing and control services of the control library.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/RzGrafx.h"
#include "platform/classes.h"
#include "platform/controls.h"
#include "platform/graphics.h"
#include "platform/messages.h"
#include "platform/types.h"

class TControl;
class TWinControl;
class TTimer;
class TFiler;
class TReader;

// ---------------------------------------------------------------------------------------------
// Colours on the 0..240 hue / saturation / luminance scale.

enum TRzGradientColorStyle { gcsSystem, gcsMSOffice, gcsCustom };

// True when the screen shows more than 256 colours; set once at start-up.
extern bool FullColorDisplay;
// 0 blue (default), 1 olive, 2 silver.
extern Byte XPColorScheme;

void SplitHSL(TColor Color, Byte& H, Byte& S, Byte& L);
Byte HueOfColor(TColor Color);
TColor MakeHSLColor(Byte H, Byte S, Byte L);
TColor DarkenColor(TColor Color, Byte Amount);
TColor LightenColor(TColor Color, Byte Amount);
TColor AdjustColor(TColor Color, Integer Amount);
TColor BlendColors(TColor Color1, TColor Color2, Byte Weight);
TColor XorColors(TColor Color1, TColor Color2);
bool ColorsAreSimilar(TColor Color1, TColor Color2);
TColor ContrastColor(TColor Color, Byte Luminance);
Byte DetectXPColorScheme();
void GradientColorsForStyle(TRzGradientColorStyle Style, TColor& Start, TColor& Stop);
TColor FrameColorForStyle(TRzGradientColorStyle Style);
bool DisplayIsFullColor();
// Visual styles are never active on this platform; every control takes its classic path.
bool RzThemesEnabled();

// ---------------------------------------------------------------------------------------------
// Border styles and sides.

enum TSide { sdLeft, sdTop, sdRight, sdBottom };
// Set of TSide, stored as bits 1, 2, 4, 8.
using TSides = Byte;
constexpr TSides SideBit(TSide s) { return TSides(1u << unsigned(s)); }
constexpr TSides sdAllSides = 15;
constexpr bool HasSide(TSides sides, TSide s) { return (sides & SideBit(s)) != 0; }

enum TFrameStyleEx {
  fsNone, fsFlat, fsGroove, fsBump, fsLowered, fsButtonDown, fsRaised, fsButtonUp, fsStatus, fsPopup,
  fsFlatBold, fsFlatRounded
};
// The subrange fsNone .. fsFlatBold.
using TFrameStyle = TFrameStyleEx;

// ---------------------------------------------------------------------------------------------
// Borders. Every routine returns the rectangle left inside what it drew; clNone as a colour
// leaves those sides undrawn (they still count).

TRect PaintSides(TCanvas* Canvas, const TRect& R, TColor ULColor, TColor LRColor, TSides Sides);
TRect PaintSidesRepeated(TCanvas* Canvas, const TRect& R, TColor ULColor, TColor LRColor, int Count,
                         TSides Sides);
TRect PaintCtl3DSides(TCanvas* Canvas, const TRect& R, bool Lowered, TSides Sides);
TRect PaintButtonFrame(TCanvas* Canvas, const TRect& R, bool Down);
TRect PaintButtonFrameSides(TCanvas* Canvas, const TRect& R, bool Down, TSides Sides);
TRect PaintColorButtonFrame(TCanvas* Canvas, const TRect& R, TColor FaceColor, bool Down);
TRect PaintColorButtonFrameSides(TCanvas* Canvas, const TRect& R, TColor FaceColor, bool Down, TSides Sides);
TRect PaintFrame(TCanvas* Canvas, const TRect& R, TFrameStyle Style);
TRect PaintFrameSides(TCanvas* Canvas, const TRect& R, TFrameStyle Style, TSides Sides);
TRect PaintColorFrame(TCanvas* Canvas, const TRect& R, TColor FaceColor, TFrameStyle Style);
TRect PaintColorFrameSides(TCanvas* Canvas, const TRect& R, TColor FaceColor, TFrameStyle Style, TSides Sides);
TRect PaintRoundedFlatFrame(TCanvas* Canvas, const TRect& R, TColor Color, TSides Sides);
TRect PaintControlBorder(TCanvas* Canvas, const TRect& R, TFrameStyleEx Outer, TFrameStyleEx Inner,
                         int BorderWidth, TSides Sides, int BevelWidth, TColor BorderColor,
                         TColor BorderHighlight, TColor BorderShadow, TColor FlatColor,
                         int FlatColorAdjustment, TColor Color, TColor ParentColor, bool Transparent);
// Width in pixels of one border style on one side (used by the controls' border geometry).
int FrameStyleWidth(TFrameStyleEx Style, int BevelWidth);

TRect PaintFocusFrame(TCanvas* Canvas, const TRect& R);
void PaintDottedHorzLine(TCanvas* Canvas, int X1, int X2, int Y);
void PaintDottedVertLine(TCanvas* Canvas, int X, int Y1, int Y2);
void PaintGradientRing(TCanvas* Canvas, const TRect& R, TGradientDirection Direction, TColor StartColor, TColor StopColor);

// Direction 0 up, 1 down, 2 left, 3 right; Style 1 is the XP look, any other the classic one.
void PaintArrowGlyph(TCanvas* Canvas, const TRect& R, int Style, int Direction, bool Pressed, bool Enabled);
void PaintCloseGlyph(TCanvas* Canvas, const TRect& R, TColor Color, bool Pressed, bool Enabled);
void PaintCloseGlyphState(TCanvas* Canvas, const TRect& R, int Style, bool Pressed, bool Enabled);

// A font handle turned by Angle degrees; the caller owns it (or hands it to a canvas font).
HFONT MakeAngledFont(TFont* Font, int Angle);
bool FontIsTrueType(TFont* Font);

int SmallerOf(int A, int B);
int LargerOf(int A, int B);

// DrawText on the canvas with the whole string; returns the text height (DT_CALCRECT measures
// into Rect and draws nothing).
int DrawCanvasText(TCanvas* Canvas, const std::string& Text, TRect& Rect, UINT Format);

// ---------------------------------------------------------------------------------------------
// Published properties by name. Our component model has no run-time type information, so a
// control that wants the frame controller (or a container) to reach its published properties
// by name answers them here; ordinal values cover colours, Booleans, enumerations and sets.

class IRzPublishedProperties {
 public:
  virtual ~IRzPublishedProperties() = default;
  // False when the control does not publish the property.
  virtual bool GetOrdProp(const std::string& Name, int64_t& Value) = 0;
  virtual bool SetOrdProp(const std::string& Name, int64_t Value) = 0;
};

// Readers for properties that old form descriptions still store and the controls no longer
// have: each reads one value of its kind and drops it. They fit TFiler::DefineProperty.
class TRzOldPropReader : public TObject {
 public:
  static void DiscardOldBoolean(TReader& Reader);
  static void DiscardOldIdent(TReader& Reader);
  static void DiscardOldSet(TReader& Reader);
};

// Repaints every child whose published "Transparent" is True.
void InvalidateTransparentChildren(TWinControl* Container);
// Tells a form designer that the control's form changed; there is no designer here.
void MarkDesignerModified(TControl* Control);

// ---------------------------------------------------------------------------------------------
// Blinking controls: one shared timer for every blinking label.

constexpr UINT RZM_BLINKQUERY = 0xB3E8;  // answer 1 to take part in the next phase
constexpr UINT RZM_BLINKSTATE = 0xB3E9;  // WParam 1: show the blink colour, 0: the normal one

class TRzBlinkingControlsList : public TObject {
 public:
  TRzBlinkingControlsList();
  ~TRzBlinkingControlsList() override;
  void AddMember(TControl* Control);
  void RemoveMember(TControl* Control);
  virtual int MemberCount() const;

  Word OnPhaseMs() const { return onPhaseMs_; }
  void SetOnPhaseMs(Word v) { onPhaseMs_ = v; }
  Word OffPhaseMs() const { return offPhaseMs_; }
  void SetOffPhaseMs(Word v) { offPhaseMs_ = v; }
  int ShowingBlinkColor() const { return showingBlinkColor_; }

 private:
  void phaseTick();
  std::vector<TControl*> members_;
  std::unique_ptr<TTimer> phaseTimer_;
  int showingBlinkColor_ = 1;
  Word onPhaseMs_ = 500;
  Word offPhaseMs_ = 500;
};

// The shared list; nullptr while no label exists.
extern TRzBlinkingControlsList* BlinkingControls;
// The shared list, created on first use.
TRzBlinkingControlsList* NeedBlinkingControls();
// Frees the shared list once it has no members.
void ReleaseIdleBlinkList();

// ---------------------------------------------------------------------------------------------
// Frame controller: one set of frame and colour settings pushed to many controls.

enum TRzFrameControllerProperty {
  fcpColor, fcpFocusColor, fcpDisabledColor, fcpReadOnlyColor, fcpReadOnlyColorOnFocus, fcpParentColor,
  fcpFlatButtonColor, fcpFlatButtons, fcpFrameColor, fcpFrameHotColor, fcpFrameHotTrack, fcpFrameHotStyle,
  fcpFrameSides, fcpFrameStyle, fcpFrameVisible, fcpFramingPreference, fcpAll
};
// A 16-bit set of TRzFrameControllerProperty (bits 0..15).
using TRzFrameControllerNotifications = Word;
constexpr TRzFrameControllerNotifications fccAll = 0xFFFF;
constexpr bool HasNotification(TRzFrameControllerNotifications set, TRzFrameControllerProperty p) {
  return p < fcpAll && (set >> unsigned(p)) & 1u;
}

enum TFramingPreference { fpCustomFraming, fpXPThemes };

// Controls that take the controller's settings themselves. The interface is known by its C++
// type (asked for with dynamic_cast) where a COM query would use its identity
// "{64B1C9EA-C954-428A-95C4-4EA2EB0F1E16}".
class IRzFrameControllerClient {
 public:
  virtual ~IRzFrameControllerClient() = default;
  virtual void ApplyFrameController() = 0;
};

class TRzRegIniFile;
class TRzFrameController;

// The frame fields that bordered controls (labels, panels) take from a frame controller.
struct TRzFrameFields {
  TFrameStyleEx* BorderOuter;
  TSides* BorderSides;
  TColor* FlatColor;
  int* FlatColorAdjustment;
  TColor* BorderHighlight;
  TColor* BorderShadow;
};

// Moves Client from the controller in Current to Next, keeping registration and free
// notification in step.
void RzAttachFrameController(TControl* Client, TRzFrameController*& Current, TRzFrameController* Next);
// Copies the controller's settings selected by Notifications into Client and Fields.
// False (and nothing changed) without a controller or while its frame is hidden.
bool RzApplyFrameController(TControl& Client, const TRzFrameController* Controller,
                            TRzFrameControllerNotifications Notifications, const TRzFrameFields& Fields);

class TRzFrameController : public TComponent {
 public:
  explicit TRzFrameController(TComponent* AOwner);
  ~TRzFrameController() override;
  void Assign(const TPersistent* Source) override;
  void Loaded() override;

  void AddControl(TControl* Control);
  void RemoveControl(TControl* Control);
  void BeginUpdate();
  void EndUpdate();
  virtual void UpdateControl(TControl* Control, TRzFrameControllerProperty Index);
  virtual void UpdateControls(TRzFrameControllerProperty Index);
  int ControlCount() const { return controls_ ? int(controls_->size()) : 0; }
  int PendingUpdates() const { return pendingUpdates_; }

  TColor Color() const { return color_; }
  void SetColor(TColor v);
  TColor FocusColor() const { return focusColor_; }
  void SetFocusColor(TColor v);
  TColor DisabledColor() const { return disabledColor_; }
  void SetDisabledColor(TColor v);
  TColor ReadOnlyColor() const { return readOnlyColor_; }
  void SetReadOnlyColor(TColor v);
  bool ReadOnlyColorOnFocus() const { return readOnlyColorOnFocus_; }
  void SetReadOnlyColorOnFocus(bool v);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TColor FlatButtonColor() const { return flatButtonColor_; }
  void SetFlatButtonColor(TColor v);
  bool FlatButtons() const { return flatButtons_; }
  void SetFlatButtons(bool v);
  TColor FrameColor() const { return frameColor_; }
  void SetFrameColor(TColor v);
  TColor FrameHotColor() const { return frameHotColor_; }
  void SetFrameHotColor(TColor v);
  bool FrameHotTrack() const { return frameHotTrack_; }
  void SetFrameHotTrack(bool v);
  TFrameStyle FrameHotStyle() const { return frameHotStyle_; }
  void SetFrameHotStyle(TFrameStyle v);
  TSides FrameSides() const { return frameSides_; }
  void SetFrameSides(TSides v);
  TFrameStyle FrameStyle() const { return frameStyle_; }
  void SetFrameStyle(TFrameStyle v);
  bool FrameVisible() const { return frameVisible_; }
  void SetFrameVisible(bool v);
  TFramingPreference FramingPreference() const { return framingPreference_; }
  void SetFramingPreference(TFramingPreference v);
  TRzRegIniFile* RegIniFile() const { return regIniFile_; }
  void SetRegIniFile(TRzRegIniFile* v);

  // Obsolete stored settings, still accepted from old form descriptions.
  void ReadFrameFlat(bool v);
  void ReadFrameFocusStyle(TFrameStyle v);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Reads the obsolete "FrameFlat", "FrameFocusStyle" and "FrameFlatStyle"; writes nothing.
  void DefineProperties(TFiler& Filer) override;

 private:
  std::unique_ptr<std::vector<TControl*>> controls_;
  int pendingUpdates_ = 0;
  TColor color_ = clWindow;
  TColor focusColor_ = clWindow;
  TColor disabledColor_ = clBtnFace;
  TColor readOnlyColor_ = clInfoBk;
  bool readOnlyColorOnFocus_ = false;
  bool parentColor_ = false;
  TColor flatButtonColor_ = clBtnFace;
  bool flatButtons_ = true;
  TColor frameColor_ = clBtnShadow;
  TColor frameHotColor_ = clBtnShadow;
  bool frameHotTrack_ = false;
  TFrameStyle frameHotStyle_ = fsFlatBold;
  TSides frameSides_ = sdAllSides;
  TFrameStyle frameStyle_ = fsFlat;
  bool frameVisible_ = false;
  TFramingPreference framingPreference_ = fpXPThemes;
  TRzRegIniFile* regIniFile_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Registry / ini storage component: only its settings and their change flag exist here.

enum TRzPathType { ptIniFile, ptRegistry };
enum TRzRegKey { hkeyClassesRoot, hkeyCurrentUser, hkeyLocalMachine, hkeyUsers, hkeyPerformanceData,
                 hkeyCurrentConfig, hkeyDynData };
enum TRzRegAccessKey { keyQueryValue, keySetValue, keyCreateSubKey, keyEnumerateSubKeys, keyNotify,
                       keyCreateLink, keyRead, keyWrite, keyExecute, keyAllAccess };
using TRzRegAccess = EnumSet<TRzRegAccessKey>;
enum TRzSpecialFolder { sfNone, sfUserAppDataRoaming, sfUserAppDataLocal, sfUserDocuments, sfProgramData };
enum TRzIniFileEncoding { feDefault, feUTF8, feUnicode };

class TRzRegIniFile : public TComponent {
 public:
  explicit TRzRegIniFile(TComponent* AOwner);
  ~TRzRegIniFile() override;
  const std::string& Path() const { return path_; }
  void SetPath(const std::string& v);
  TRzPathType PathType() const { return pathType_; }
  void SetPathType(TRzPathType v);
  TRzRegKey RegKey() const { return regKey_; }
  void SetRegKey(TRzRegKey v);
  TRzRegAccess RegAccess() const { return regAccess_; }
  void SetRegAccess(TRzRegAccess v);
  TRzSpecialFolder SpecialFolder() const { return specialFolder_; }
  void SetSpecialFolder(TRzSpecialFolder v);
  TRzIniFileEncoding FileEncoding() const { return fileEncoding_; }
  void SetFileEncoding(TRzIniFileEncoding v);
  bool StorageStale() const { return storageStale_; }

 private:
  std::string path_;
  TRzPathType pathType_ = ptIniFile;
  TRzRegKey regKey_ = hkeyCurrentUser;
  TRzRegAccess regAccess_{keyAllAccess};
  TRzSpecialFolder specialFolder_ = sfNone;
  TRzIniFileEncoding fileEncoding_ = feDefault;
  bool storageStale_ = true;
};

// Caption looks shared by labels and buttons.
enum TTextStyle { tsNormal, tsRaised, tsRecessed, tsShadow };
enum TAlignmentVertical { avTop, avCenter, avBottom };

// ---------------------------------------------------------------------------------------------
// Windows version tests.

enum TRzWindowsVersion {
  winVer95, winVerNT4, winVer98, winVerME, winVer2000, winVerXP, winVer2003, winVerVista
};
bool RunningOnWindows(TRzWindowsVersion Version);
bool RunningOnWindowsOrLater(TRzWindowsVersion Version);

namespace rz::detail {
// The frame style a stored identifier names ("fsNone" .. "fsFlatBold", compared without case);
// any other identifier is refused by the reader as an invalid value.
TFrameStyle readFrameStyle(TReader& Reader);

// Scheme number for a theme-manager colour name (compared upper-cased).
Byte schemeFromColorName(const std::string& name);

// Win32Platform (1 = 9x, 2 = NT) with major and minor version.
struct WindowsVersionInfo {
  int platform, major, minor;
};
WindowsVersionInfo currentWindowsVersion();
bool runningOnWindows(TRzWindowsVersion Version, const WindowsVersionInfo& os);
bool runningOnWindowsOrLater(TRzWindowsVersion Version, const WindowsVersionInfo& os);
}  // namespace rz::detail

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down of the library's units. The library starts itself with the program and
// shuts down at its exit; the pair is counted, so only the first start and the last shut-down
// do the work, and shut-down undoes the units in reverse order.

namespace rz::detail {
void startLibraryUnits();
void finishLibraryUnits();
// How many starts are not ended yet (1 while the program runs).
int libraryStartCount();

// What the shell units read from the system at start-up.
struct ShellSettings {
  // File versions (major << 48 | minor << 32 | release << 16 | build), 0 when unavailable.
  uint64_t commonControlsVersion = 0;
  uint64_t shellVersion = 0;
  uint32_t idListClipboardFormat = 0;  // "Shell IDList Array"
  UINT mouseHoverTime = 0;             // milliseconds
  UINT mouseHoverWidth = 0, mouseHoverHeight = 0;
};
const ShellSettings& shellSettings();
}  // namespace rz::detail
