/*
 * Keeps a label's look in private fields, which inline getters return and, with one exception,
 * virtual setters change. Integer-like properties can also be reached by name through GetOrdProp
 * and SetOrdProp, and ApplyFrameController is the entry point for a shared frame controller.
 * Painting has separate helpers for flat text and for text on an arc, while mouse, font, text and
 * parent colour changes arrive as messages. TRzURLLabel builds on this with an address, a visited
 * flag and a link colour of its own.
 */
#pragma once
// Labels with composite borders, raised, recessed and shadowed text, rotation, text on an arc,
// blinking and a fly-by colour; and the URL label that opens its address when clicked.
#include <string>

#include "controls/RzCommon.h"
#include "platform/stdctrls.h"

// The order runs row by row, three to a row, so value / 3 gives the row and value % 3 the column:
// cpRightCenter is 5, hence row 1, column 2. Inserting or reordering entries breaks that relation
// and changes the stored numbers.
enum TCenterPoint {
  cpUpperLeft, cpUpperCenter, cpUpperRight, cpLeftCenter, cpCenter, cpRightCenter, cpLowerLeft, cpLowerCenter,
  cpLowerRight
};
enum TRotation { roNone, roFlat, roCurve };
enum TRzCondenseCaption { ccNone, ccAtEnd, ccWithinPath };

class TRzLabel : public TCustomLabel, public IRzFrameControllerClient, public IRzPublishedProperties {
 public:
  explicit TRzLabel(TComponent* AOwner);
  ~TRzLabel() override;

  int Angle() const { return angle_; }
  virtual void SetAngle(int v);
  bool Blinking() const { return blinking_; }
  virtual void SetBlinking(bool v);
  TColor BlinkColor() const { return blinkColor_; }
  virtual void SetBlinkColor(TColor v);
  // One pair of intervals shared by every label.
  virtual Word GetBlinkIntervalOff();
  // Word holds 16 bits, so a larger number wraps before it gets here: 70000 arrives as 4464. As
  // the pair is shared, a change made through one label reaches the others too.
  virtual void SetBlinkIntervalOff(Word v);
  virtual Word GetBlinkIntervalOn();
  virtual void SetBlinkIntervalOn(Word v);
  int BevelWidth() const { return bevelWidth_; }
  virtual void SetBevelWidth(int v);
  TFrameStyleEx BorderInner() const { return borderInner_; }
  virtual void SetBorderInner(TFrameStyleEx v);
  TFrameStyleEx BorderOuter() const { return borderOuter_; }
  virtual void SetBorderOuter(TFrameStyleEx v);
  TSides BorderSides() const { return borderSides_; }
  virtual void SetBorderSides(TSides v);
  TColor BorderColor() const { return borderColor_; }
  virtual void SetBorderColor(TColor v);
  TColor BorderHighlight() const { return borderHighlight_; }
  virtual void SetBorderHighlight(TColor v);
  TColor BorderShadow() const { return borderShadow_; }
  virtual void SetBorderShadow(TColor v);
  int BorderWidth() const { return borderWidth_; }
  virtual void SetBorderWidth(int v);
  TRzCondenseCaption CondenseCaption() const { return condenseCaption_; }
  virtual void SetCondenseCaption(TRzCondenseCaption v);
  TColor FlatColor() const { return flatColor_; }
  virtual void SetFlatColor(TColor v);
  int FlatColorAdjustment() const { return flatColorAdjustment_; }
  virtual void SetFlatColorAdjustment(int v);
  TRzFrameController* FrameController() const { return frameController_; }
  virtual void SetFrameController(TRzFrameController* v);
  TRzFrameControllerNotifications FrameControllerNotifications() const { return frameControllerNotifications_; }
  // Only stores the set. Nothing is reapplied or repainted here, so settings already taken from
  // the controller stay as they are.
  void SetFrameControllerNotifications(TRzFrameControllerNotifications v) { frameControllerNotifications_ = v; }
  TCenterPoint CenterPoint() const { return centerPoint_; }
  virtual void SetCenterPoint(TCenterPoint v);
  TColor FlyByColor() const { return flyByColor_; }
  virtual void SetFlyByColor(TColor v);
  bool FlyByEnabled() const { return flyByEnabled_; }
  virtual void SetFlyByEnabled(bool v);
  bool LightTextStyle() const { return lightTextStyle_; }
  virtual void SetLightTextStyle(bool v);
  TRotation Rotation() const { return rotation_; }
  virtual void SetRotation(TRotation v);
  int TextMargin() const { return textMargin_; }
  virtual void SetTextMargin(int v);
  TTextStyle TextStyle() const { return textStyle_; }
  virtual void SetTextStyle(TTextStyle v);
  TColor HighlightColor() const { return highlightColor_; }
  virtual void SetHighlightColor(TColor v);
  TColor ShadowColor() const { return shadowColor_; }
  virtual void SetShadowColor(TColor v);
  int ShadowDepth() const { return shadowDepth_; }
  virtual void SetShadowDepth(int v);
  TColor NormalTextColor() const { return normalTextColor_; }
  TColor CurrentTextColor() const { return currentTextColor_; }

  void ApplyFrameController() override;
  // The result travels in Value, apart from the bool, so 0 remains an ordinary property value and
  // needs no special meaning.
  bool GetOrdProp(const std::string& Name, int64_t& Value) override;
  bool SetOrdProp(const std::string& Name, int64_t Value) override;
  virtual void BlinkStateChanged(bool On);
  // Edits Rect in place, so a caller that still needs the original must copy it first. There is no
  // IncludeBorderWidth choice here as there is in ShrinkForBorders; check that flag before
  // treating the two as inverses.
  virtual void GrowForBorders(TRect& Rect);
  virtual void ShrinkForBorders(TRect& Rect, bool IncludeBorderWidth);

  void Loaded() override;
  void Dispatch(TMessage& Message) override;
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void CMParentColorChanged(TMessage& Message) override;

 protected:
  // The class library calls this when another component is being removed, which matters because
  // frameController_ is a raw pointer that does not notice its target's end.
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Reads and drops the obsolete "FrameSides".
  void DefineProperties(TFiler& Filer) override;
  void Paint() override;
  void AdjustBounds() override;
  // The text flags of the caption's alignment, wrapping and prefix handling.
  UINT TextFlags();
  UINT CondenseFlag() const;

 private:
  void paintFlatText(const TRect& client);
  void paintArcText();
  // GDI turns text only in scalable fonts; a bitmap font ignores the requested angle.
  void switchToTrueTypeFont();
  // In degrees, within the range normalizeAngle keeps: a turn of -90 is held as 270.
  int angle_ = 0;
  TColor blinkColor_ = clHighlight;
  bool blinking_ = false;
  int bevelWidth_ = 1;
  TFrameStyleEx borderInner_ = fsNone;
  TFrameStyleEx borderOuter_ = fsNone;
  TSides borderSides_ = sdAllSides;
  TColor borderColor_ = clBtnFace;
  TColor borderHighlight_ = clBtnHighlight;
  TColor borderShadow_ = clBtnShadow;
  int borderWidth_ = 0;
  TColor flatColor_ = clBtnShadow;
  int flatColorAdjustment_ = 30;
  TColor normalTextColor_ = clWindowText;
  // Null until a controller is set, so code using it must cope with a label that has none.
  TRzFrameController* frameController_ = nullptr;
  TRzFrameControllerNotifications frameControllerNotifications_ = fccAll;
  TCenterPoint centerPoint_ = cpCenter;
  TColor flyBySavedColor_ = clWindowText;
  bool flyByEnabled_ = false;
  TColor flyByColor_ = clHighlight;
  bool lightTextStyle_ = false;
  TTextStyle textStyle_ = tsNormal;
  TRotation rotation_ = roNone;
  TColor highlightColor_ = clBtnHighlight;
  TColor shadowColor_ = clBtnShadow;
  int shadowDepth_ = 2;
  int textMargin_ = 0;
  TRzCondenseCaption condenseCaption_ = ccNone;
  // Starts equal to normalTextColor_ and flyBySavedColor_. It is private with no public setter, so
  // descendants can read it but must change the text colour by other means.
  TColor currentTextColor_ = clWindowText;
  bool constructingColor_ = false;
};

// The custom cursor number of the URL label's hand.
constexpr int crRzHandCursor = 26000;

class TRzURLLabel : public TRzLabel {
 public:
  explicit TRzURLLabel(TComponent* AOwner);

  // A plain field without a setter: assigning it neither repaints the label nor resets the visited
  // flag. It is empty until assigned.
  std::string URL;
  bool Visited() const { return visited_; }
  virtual void SetVisited(bool v);
  TColor UnvisitedColor() const { return unvisitedColor_; }
  virtual void SetUnvisitedColor(TColor v);
  TColor VisitedColor() const { return visitedColor_; }
  virtual void SetVisitedColor(TColor v);

  void Click() override;
  // A font taken over from the parent brings its own colour along, which would displace the link
  // colour.
  void CMParentFontChanged(TMessage& Message) override;

 protected:
  // Virtual, but a call made while the TRzURLLabel constructor runs reaches this class's version,
  // not a descendant's.
  virtual void UpdateLinkColor();

 private:
  bool visited_ = false;
  TColor unvisitedColor_ = clHighlight;
  TColor visitedColor_ = clPurple;
};

namespace rz::detail {
// Angles are kept in 0..359.
int normalizeAngle(int degrees);
// The size of a w x h box turned by `degrees`.
TSize rotatedExtent(int w, int h, int degrees);
}  // namespace rz::detail
