#pragma once
// Caption panels with their own borders, gradient or plain client area and grid, and the dock
// manager that draws a caption bar over each docked client.
#include <memory>
#include <string>
#include <vector>

#include "controls/RzCommon.h"
#include "platform/classes.h"
#include "platform/stdctrls.h"

enum TRzVisualStyle { vsClassic, vsWinXP, vsGradient };
enum TRzGridStyle { gsDots, gsDottedLines, gsSolidLines };

class TRzPanelDockManager;

class TRzCustomPanel : public TCustomPanel, public IRzFrameControllerClient, public IRzPublishedProperties {
 public:
  explicit TRzCustomPanel(TComponent* AOwner);
  ~TRzCustomPanel() override;

  TAlignmentVertical AlignmentVertical() const { return alignmentVertical_; }
  virtual void SetAlignmentVertical(TAlignmentVertical v);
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
  TColor FlatColor() const { return flatColor_; }
  virtual void SetFlatColor(TColor v);
  int FlatColorAdjustment() const { return flatColorAdjustment_; }
  virtual void SetFlatColorAdjustment(int v);
  bool PaintClientArea() const { return paintClientArea_; }
  virtual void SetPaintClientArea(bool v);
  TRzVisualStyle VisualStyle() const { return visualStyle_; }
  virtual void SetVisualStyle(TRzVisualStyle v);
  TRzGradientColorStyle GradientColorStyle() const { return gradientColorStyle_; }
  virtual void SetGradientColorStyle(TRzGradientColorStyle v);
  TColor GradientColorStart() const { return gradientColorStart_; }
  virtual void SetGradientColorStart(TColor v);
  TColor GradientColorStop() const { return gradientColorStop_; }
  virtual void SetGradientColorStop(TColor v);
  TGradientDirection GradientDirection() const { return gradientDirection_; }
  virtual void SetGradientDirection(TGradientDirection v);
  TColor GridColor() const { return gridColor_; }
  virtual void SetGridColor(TColor v);
  TRzGridStyle GridStyle() const { return gridStyle_; }
  virtual void SetGridStyle(TRzGridStyle v);
  Word GridXSize() const { return gridXSize_; }
  virtual void SetGridXSize(Word v);
  Word GridYSize() const { return gridYSize_; }
  virtual void SetGridYSize(Word v);
  bool ShowGrid() const { return showGrid_; }
  virtual void SetShowGrid(bool v);
  bool Transparent() const { return transparent_; }
  virtual void SetTransparent(bool v);
  int TextMargin() const { return textMargin_; }
  virtual void SetTextMargin(int v);
  int TextMarginVertical() const { return textMarginVertical_; }
  virtual void SetTextMarginVertical(int v);
  bool WordWrap() const { return wordWrap_; }
  virtual void SetWordWrap(bool v);
  bool ShowDockClientCaptions() const { return showDockClientCaptions_; }
  void SetShowDockClientCaptions(bool v) { showDockClientCaptions_ = v; }
  TRzFrameController* FrameController() const { return frameController_; }
  virtual void SetFrameController(TRzFrameController* v);
  TRzFrameControllerNotifications FrameControllerNotifications() const { return frameControllerNotifications_; }
  void SetFrameControllerNotifications(TRzFrameControllerNotifications v) { frameControllerNotifications_ = v; }
  // While the panel is disabled: which children were enabled ("1") or not ("0").
  TStringList* EnabledStates() const { return enabledStates_.get(); }
  TNotifyEvent OnPaint;

  // The obsolete stored "UseGradients" chooses the gradient look.
  void ReadUseGradients(bool v) {
    if (v) SetVisualStyle(vsGradient);
  }

  // The dock manager, created on first need while the panel is a dock site using one.
  TRzPanelDockManager* DockManager();

  void ApplyFrameController() override;
  bool GetOrdProp(const std::string& Name, int64_t& Value) override;
  bool SetOrdProp(const std::string& Name, int64_t Value) override;

  TRect GetClientRect() override;
  void AdjustClientRect(TRect& Rect) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void WMWindowPosChanged(TMessage& Message) override;
  void CMMouseEnter(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMThemeChanged(TMessage& Message) override;
  // Docking through the dock manager: a control docked here gets its zone of the panel with the
  // grabber beside it, and the panel is laid out and repainted as clients come, go, show, hide
  // and change their captions.
  void CMDockClient(TMessage& Message) override;
  void CMDockNotification(TMessage& Message) override;
  void DoRemoveDockClient(TControl* Client) override;
  // Besides the class library's alignment, places the docked clients in their zones.
  void AlignControls(TControl* AControl, TRect& Rect) override;

  virtual void CursorPosition(TPoint& Pos);
  virtual void AdjustRectForBorders(TRect& Rect, bool IncludeBorderWidth);
  virtual void ControlRect(TRect& Rect);
  virtual void RepaintMargins(TPoint& Margins);
  virtual void GradientColors(TColor& Start, TColor& Stop);
  virtual void FlatColors(TColor& Color, int& Adjustment);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Reads the obsolete "FrameSides" and "ThemeAware" (dropped) and "UseGradients".
  void DefineProperties(TFiler& Filer) override;
  void Paint() override;
  virtual void PaintPanelCaption(TRect Rect);
  virtual void PaintGrid(const TRect& Rect);

 private:
  void changedBorders();
  TAlignmentVertical alignmentVertical_ = avCenter;
  TFrameStyleEx borderInner_ = fsNone;
  TFrameStyleEx borderOuter_ = fsRaised;
  TSides borderSides_ = sdAllSides;
  TColor borderColor_ = clBtnFace;
  TColor borderHighlight_ = clBtnHighlight;
  TColor borderShadow_ = clBtnShadow;
  TColor flatColor_ = clBtnShadow;
  int flatColorAdjustment_ = 30;
  bool paintClientArea_ = true;
  TRzVisualStyle visualStyle_ = vsWinXP;
  TRzGradientColorStyle gradientColorStyle_ = gcsSystem;
  TColor gradientColorStart_ = clWhite;
  TColor gradientColorStop_ = clBtnFace;
  TGradientDirection gradientDirection_ = gdHorizontalEnd;
  TColor gridColor_ = clBtnShadow;
  TRzGridStyle gridStyle_ = gsDots;
  Word gridXSize_ = 8;
  Word gridYSize_ = 8;
  bool showGrid_ = false;
  bool transparent_ = false;
  int textMargin_ = 0;
  int textMarginVertical_ = 0;
  bool wordWrap_ = true;
  bool showDockClientCaptions_ = true;
  std::unique_ptr<TStringList> enabledStates_;
  TRzFrameController* frameController_ = nullptr;
  TRzFrameControllerNotifications frameControllerNotifications_ = fccAll;
  std::unique_ptr<TRzPanelDockManager> dockManager_;
};

class TRzPanel : public TRzCustomPanel {
 public:
  explicit TRzPanel(TComponent* AOwner) : TRzCustomPanel(AOwner) {}
};

// Draws a caption bar with a close box over each control docked in a panel. The toolkit has no
// dock tree, so this manager keeps the simplest one: the visible clients share the panel's
// docking area in docking order, side by side in a panel aligned to the top or bottom (their
// grabbers at their left), one above the other otherwise (grabbers on top). Its window hook
// repaints the site on commands and activation, closes a client whose close box is clicked
// (a form is asked to close, another control is hidden) and starts the dock drag of a client
// whose grabber is pressed.
class TRzPanelDockManager {
 public:
  explicit TRzPanelDockManager(TRzCustomPanel* DockSite);
  ~TRzPanelDockManager();
  TRzPanelDockManager(const TRzPanelDockManager&) = delete;
  TRzPanelDockManager& operator=(const TRzPanelDockManager&) = delete;

  TRzCustomPanel* DockSite() const { return panel_; }
  int GrabWidth() const { return grabWidth_; }
  TFont* CaptionFont() const { return captionFont_.get(); }
  TFont* CloseFont() const { return closeFont_.get(); }
  // The grabber sits at the left of controls docked in a top or bottom panel, else on top.
  bool GrabberAtLeft() const;
  // Shrinks a docked control's rectangle by the grabber.
  void AdjustDockRect(TControl* Control, TRect& ARect);
  // Paints the bar and close box over ARect, the docked control's rectangle with its grabber:
  // the caption bar while the panel shows client captions, else a plain grabber of two raised
  // ridges beside the close box.
  void PaintDockFrame(TCanvas* Canvas, TControl* Control, const TRect& ARect);
  // Where the close box of a docked control's frame lies.
  TRect CloseBoxRect(const TRect& ARect) const;
  // The grabber bar of a docked control's frame.
  TRect GrabberRect(const TRect& ARect) const;

  // The visible clients with their zones (the frame with its grabber), in docking order.
  struct TZone {
    TControl* Control;
    TRect Rect;
  };
  std::vector<TZone> Zones();
  // Gives every visible client its zone less the grabber.
  void ResetBounds();
  // Paints the frame of every zone over the site.
  void PaintSite(TCanvas* Canvas);

 private:
  void hookMessage(TMessage& Message);
  void paintPlainGrabber(TCanvas* Canvas, const TRect& ARect);
  TControl* pressedClose_ = nullptr;
  TRzCustomPanel* panel_;
  int grabWidth_ = 14;
  std::unique_ptr<TFont> captionFont_;
  std::unique_ptr<TFont> closeFont_;
  std::function<void(TMessage&)> savedWindowProc_;
};
