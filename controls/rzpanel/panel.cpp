// Caption panels: composite border, client fill, grid, caption and child enabling.
#include <algorithm>

#include "controls/RzPanel.h"
#include "controls/rzcommon/property_setter.h"
#include "platform/forms.h"
#include "platform/formstreams.h"
#include "platform/gdi.h"

// Implements a panel that draws its own frame, background, grid and caption, and that can host
// docked clients. Most setters store a value and repaint, while those that change the frame's
// thickness also realign the children. AdjustRectForBorders is the shared measure of the frame for
// the client area and for partial repaints. Docking goes through a manager created on demand:
// alignment ends in its ResetBounds and painting in its PaintSite. Disabling the panel records the
// state of its children so that enabling it can bring them back.
TRzCustomPanel::TRzCustomPanel(TComponent* AOwner)
    : TCustomPanel(AOwner), enabledStates_(std::make_unique<TStringList>()) {
  ControlStyle.Exclude(csSetCaption);
  ControlStyle.Exclude(csParentBackground);
  ControlStyle.Include(csOpaque);
  // The panel paints every border itself.
  SetBevelOuter(bvNone);
}

TRzCustomPanel::~TRzCustomPanel() {
  // Comes first so that Destroying() is already true for calls made during teardown;
  // DoRemoveDockClient relies on it to skip realigning.
  BeginDestroy();
  if (frameController_) {
    frameController_->RemoveControl(this);
    frameController_->RemoveFreeNotification(this);
  }
  // The manager's destructor writes the saved window procedure back into the panel, so it has to
  // run while the panel's members are still alive.
  dockManager_.reset();
}

// Frame styles and sides change the client area, so children need new positions as well as a
// repaint. Colours need the repaint alone.
void TRzCustomPanel::changedBorders() {
  Realign();
  Invalidate();
}

// The last argument is the follow-up to a change. Several statements in it are joined with
// semicolons, because a comma would start another macro argument.
#define RZ_PANEL_SETTER(Setter, Type, field, after) \
  RZ_PROPERTY_SETTER(TRzCustomPanel, Setter, Type, field, after)
RZ_PANEL_SETTER(SetAlignmentVertical, TAlignmentVertical, alignmentVertical_, Invalidate())
RZ_PANEL_SETTER(SetBorderInner, TFrameStyleEx, borderInner_, changedBorders())
RZ_PANEL_SETTER(SetBorderOuter, TFrameStyleEx, borderOuter_, changedBorders())
RZ_PANEL_SETTER(SetBorderSides, TSides, borderSides_, changedBorders())
RZ_PANEL_SETTER(SetBorderColor, TColor, borderColor_, Invalidate())
RZ_PANEL_SETTER(SetBorderHighlight, TColor, borderHighlight_, Invalidate())
RZ_PANEL_SETTER(SetBorderShadow, TColor, borderShadow_, Invalidate())
RZ_PANEL_SETTER(SetFlatColor, TColor, flatColor_, Invalidate())
RZ_PANEL_SETTER(SetFlatColorAdjustment, int, flatColorAdjustment_, Invalidate())
RZ_PANEL_SETTER(SetPaintClientArea, bool, paintClientArea_, Invalidate())
RZ_PANEL_SETTER(SetVisualStyle, TRzVisualStyle, visualStyle_, Invalidate())
RZ_PANEL_SETTER(SetGradientColorStyle, TRzGradientColorStyle, gradientColorStyle_, Invalidate())
RZ_PANEL_SETTER(SetGradientColorStart, TColor, gradientColorStart_,
                Invalidate(); InvalidateTransparentChildren(this))
RZ_PANEL_SETTER(SetGradientColorStop, TColor, gradientColorStop_,
                Invalidate(); InvalidateTransparentChildren(this))
RZ_PANEL_SETTER(SetGradientDirection, TGradientDirection, gradientDirection_,
                Invalidate(); InvalidateTransparentChildren(this))
RZ_PANEL_SETTER(SetGridColor, TColor, gridColor_, Invalidate())
RZ_PANEL_SETTER(SetGridStyle, TRzGridStyle, gridStyle_, Invalidate())
RZ_PANEL_SETTER(SetGridXSize, Word, gridXSize_, Invalidate())
RZ_PANEL_SETTER(SetGridYSize, Word, gridYSize_, Invalidate())
RZ_PANEL_SETTER(SetShowGrid, bool, showGrid_, Invalidate())
RZ_PANEL_SETTER(SetTextMargin, int, textMargin_, Invalidate())
RZ_PANEL_SETTER(SetTextMarginVertical, int, textMarginVertical_, Invalidate())
RZ_PANEL_SETTER(SetWordWrap, bool, wordWrap_, Invalidate())
#undef RZ_PANEL_SETTER

void TRzCustomPanel::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  // csOpaque is kept the opposite of transparent_, matching the constructor's setting.
  if (v)
    ControlStyle.Exclude(csOpaque);
  else
    ControlStyle.Include(csOpaque);
  Invalidate();
  // Children may show the panel through themselves, so they are redrawn too.
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->Invalidate();
}

void TRzCustomPanel::SetFrameController(TRzFrameController* v) { RzAttachFrameController(this, frameController_, v); }

void TRzCustomPanel::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomPanel::Notification(AComponent, Operation);
  // Forgetting a controller that is being freed keeps the destructor from calling into it.
  if (Operation == opRemove && AComponent == frameController_) frameController_ = nullptr;
}

void TRzCustomPanel::DefineProperties(TFiler& Filer) {
  TCustomPanel::DefineProperties(Filer);
  // These names are accepted when loading and, having no writer, are not saved again. The first
  // two values are read and thrown away so that the stream stays in step; UseGradients is passed
  // on.
  Filer.DefineProperty("FrameSides", &TRzOldPropReader::DiscardOldSet, nullptr, false);
  Filer.DefineProperty("ThemeAware", &TRzOldPropReader::DiscardOldBoolean, nullptr, false);
  Filer.DefineProperty("UseGradients", [this](TReader& r) { ReadUseGradients(r.ReadBoolean()); }, nullptr, false);
}

void TRzCustomPanel::ApplyFrameController() {
  const TRzFrameFields fields{&borderOuter_, &borderSides_, &flatColor_, &flatColorAdjustment_, &borderHighlight_,
                              &borderShadow_};
  if (RzApplyFrameController(*this, frameController_, frameControllerNotifications_, fields)) Invalidate();
}

// A false result tells the caller that the name is not handled here, and Value is left as it was.
bool TRzCustomPanel::GetOrdProp(const std::string& Name, int64_t& Value) {
  if (Name == "Transparent") {
    Value = transparent_;
    return true;
  }
  if (Name == "FrameControllerNotifications") {
    Value = frameControllerNotifications_;
    return true;
  }
  return false;
}

bool TRzCustomPanel::SetOrdProp(const std::string&, int64_t) { return false; }

// ---------------------------------------------------------------------------------------------
// Geometry.

void TRzCustomPanel::AdjustRectForBorders(TRect& Rect, bool IncludeBorderWidth) {
  // The border width applies to all four sides, whereas a frame style counts only on the sides in
  // borderSides_. With a border width of 2 and frames 2 and 1 thick on all sides, a width of 100
  // shrinks by 5 at each end to 90.
  if (IncludeBorderWidth) InflateRect(Rect, -BorderWidth(), -BorderWidth());
  for (TFrameStyleEx style : {borderOuter_, borderInner_}) {
    const int w = FrameStyleWidth(style, BevelWidth());
    if (HasSide(borderSides_, sdLeft)) Rect.Left += w;
    if (HasSide(borderSides_, sdTop)) Rect.Top += w;
    if (HasSide(borderSides_, sdRight)) Rect.Right -= w;
    if (HasSide(borderSides_, sdBottom)) Rect.Bottom -= w;
  }
}

TRect TRzCustomPanel::GetClientRect() {
  TRect r = TCustomPanel::GetClientRect();
  // A dock site keeps its frame inside the client rectangle and has it removed in AdjustClientRect
  // instead. Exactly one of the two methods takes it off; doing so in both would inset the
  // children twice.
  if (!DockSite) AdjustRectForBorders(r, false);
  return r;
}

void TRzCustomPanel::AdjustClientRect(TRect& Rect) {
  TCustomPanel::AdjustClientRect(Rect);
  if (DockSite) AdjustRectForBorders(Rect, false);
}

void TRzCustomPanel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Resizing a bottom-aligned panel keeps its bottom edge in place and ignores the ATop passed in.
  // With Top 200 and Height 50, a new height of 80 gives ATop 170, and the bottom stays at 250.
  // The next line does the same for the right edge.
  if (Align() == alBottom && AHeight != Height()) ATop = Top() + Height() - AHeight;
  if (Align() == alRight && AWidth != Width()) ALeft = Left() + Width() - AWidth;
  TCustomPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TRzCustomPanel::WMWindowPosChanged(TMessage& Message) {
  // Before the bounds change: Width and Height are still the old ones. Only the strips the
  // border moved across need repainting when nothing else depends on the size: the inside
  // keeps its pixels.
  if (FullRepaint || !Caption().empty()) {
    Invalidate();
  } else if (const auto* next = reinterpret_cast<const TRect*>(Message.LParam)) {
    const int oldW = Width(), oldH = Height();
    TRect b(0, 0, oldW, oldH);
    AdjustRectForBorders(b, true);
    TPoint m;
    RepaintMargins(m);
    // The strip runs from just inside the old border to the old edge. With an old width of 100,
    // b.Right at 95 and a margin of 1, it covers 94 to 100.
    if (next->Width() != oldW) InvalidateRect(TRect(b.Right - m.X, 0, oldW, oldH));
    if (next->Height() != oldH) InvalidateRect(TRect(0, b.Bottom - m.Y, oldW, oldH));
  }
  // The base call stays last because the strips above are measured from the old size.
  TCustomPanel::WMWindowPosChanged(Message);
}

void TRzCustomPanel::CursorPosition(TPoint& Pos) { Pos = ScreenToClient(GetCursorPos()); }
void TRzCustomPanel::ControlRect(TRect& Rect) { Rect = TRect(0, 0, Width(), Height()); }
void TRzCustomPanel::RepaintMargins(TPoint& Margins) { Margins = TPoint(1, 1); }

void TRzCustomPanel::GradientColors(TColor& Start, TColor& Stop) {
  if (gradientColorStyle_ == gcsCustom) {
    Start = gradientColorStart_;
    Stop = gradientColorStop_;
  } else {
    GradientColorsForStyle(gradientColorStyle_, Start, Stop);
  }
}

void TRzCustomPanel::FlatColors(TColor& AColor, int& Adjustment) {
  // A preset gradient style brings its own frame colour, used without adjustment. With a custom
  // gradient or another visual style the panel's own flat colour applies.
  if (visualStyle_ == vsGradient && gradientColorStyle_ != gcsCustom) {
    AColor = FrameColorForStyle(gradientColorStyle_);
    Adjustment = 0;
  } else {
    AColor = flatColor_;
    Adjustment = flatColorAdjustment_;
  }
}

// ---------------------------------------------------------------------------------------------
// Messages.

void TRzCustomPanel::CMMouseEnter(TMessage& Message) {
  if (ComponentState.Contains(csDesigning)) return;
  TCustomPanel::CMMouseEnter(Message);
}

void TRzCustomPanel::CMEnabledChanged(TMessage& Message) {
  TCustomPanel::CMEnabledChanged(Message);
  // The panel's own look depends on the state too: its caption turns grey when disabled.
  Repaint();
  if (!Enabled()) {
    enabledStates_->Clear();
    // All states are recorded before any child is changed, so disabling one child cannot affect
    // what is noted for another.
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* child = Controls(i);
      enabledStates_->AddObject(child->Enabled() ? "1" : "0", child);
    }
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetEnabled(false);
  } else {
    // Children added while disabled have no record and are enabled like the others.
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* child = Controls(i);
      const int k = enabledStates_->IndexOfObject(child);
      // A child that was already disabled before the panel was has "0" on record and stays
      // disabled.
      if (k < 0 || enabledStates_->Get(k) == "1") child->SetEnabled(true);
    }
  }
}

void TRzCustomPanel::WMEraseBkgnd(TMessage& Message) {
  if (transparent_ && paintClientArea_) {
    PaintParentBackgroundDC(this, reinterpret_cast<HDC>(Message.WParam), true);
    // A nonzero result tells Windows that the background has been erased, so it does not do so
    // again.
    Message.Result = 1;
    return;
  }
  TCustomPanel::WMEraseBkgnd(Message);
}

void TRzCustomPanel::WMThemeChanged(TMessage& Message) {
  TCustomPanel::WMThemeChanged(Message);
  XPColorScheme = DetectXPColorScheme();
}

// ---------------------------------------------------------------------------------------------
// Painting.

void TRzCustomPanel::Paint() {
  // Paints from back to front: frame, background, grid, caption, the OnPaint handler and last the
  // docked clients' bars. Anything moved earlier would be covered by the steps after it.
  TCanvas* c = Canvas();
  TRect R;
  ControlRect(R);
  TColor fc;
  int fa;
  FlatColors(fc, fa);
  const TColor parentColor = Parent() ? Parent()->Color() : Color();
  // From here on R is the area inside the frame.
  R = PaintControlBorder(c, R, borderOuter_, borderInner_, BorderWidth(), borderSides_, BevelWidth(), borderColor_,
                         borderHighlight_, borderShadow_, fc, fa, Color(), parentColor, transparent_);
  if (!transparent_ && paintClientArea_) {
    // True when the innermost frame drawn is the rounded one, so that the fill meets its corners
    // directly.
    const bool rounded = (borderOuter_ == fsFlatRounded && borderInner_ == fsNone && BorderWidth() == 0) ||
                         borderInner_ == fsFlatRounded;
    auto grow = [&](int by) {
      if (HasSide(borderSides_, sdLeft)) R.Left -= by;
      if (HasSide(borderSides_, sdTop)) R.Top -= by;
      if (HasSide(borderSides_, sdRight)) R.Right += by;
      if (HasSide(borderSides_, sdBottom)) R.Bottom += by;
    };
    // The fill is let one pixel into the frame on the sides that have one, and the corner pixels
    // are then set in the frame colour to give the rounded look.
    if (rounded) grow(1);
    if (visualStyle_ == vsGradient) {
      TColor start, stop;
      GradientColors(start, stop);
      PaintGradient(c, R, gradientDirection_, start, stop, 1);
    } else {
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(Color());
      c->FillRect(R);
    }
    if (rounded) {
      const TColor corner = AdjustColor(fc, fa);
      const bool l = HasSide(borderSides_, sdLeft), t = HasSide(borderSides_, sdTop),
                 r = HasSide(borderSides_, sdRight), b = HasSide(borderSides_, sdBottom);
      if (l && t) c->SetPixels(R.Left, R.Top, corner);
      // Right and bottom edges are exclusive, so the last pixel inside lies at Right - 1.
      if (t && r) c->SetPixels(R.Right - 1, R.Top, corner);
      if (r && b) c->SetPixels(R.Right - 1, R.Bottom - 1, corner);
      if (b && l) c->SetPixels(R.Left, R.Bottom - 1, corner);
      // Undoes the growth so that the grid and caption get the true inner area.
      grow(-1);
    }
  }
  if (showGrid_) PaintGrid(R);
  c->Brush()->SetStyle(bsClear);
  PaintPanelCaption(R);
  c->Brush()->SetStyle(bsSolid);
  if (OnPaint) OnPaint(this);
  // Over the panel's own painting, the frames of the docked clients.
  if (dockManager_) dockManager_->PaintSite(c);
}

// R is a copy, so the margins and vertical placement applied here do not reach the caller.
void TRzCustomPanel::PaintPanelCaption(TRect R) {
  const std::string caption = Caption();
  if (caption.empty()) return;
  TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  InflateRect(R, -textMargin_, -textMarginVertical_);
  static constexpr UINT kAlignFlag[] = {DT_LEFT, DT_RIGHT, DT_CENTER};  // by TAlignment
  const UINT flags = (wordWrap_ ? DT_WORDBREAK : 0) | kAlignFlag[Alignment()] | DT_EXPANDTABS | DT_VCENTER;
  TRect measure = R;
  // The measuring call uses the same flags as the drawing call, so wrapping and tabs are counted
  // in the height.
  const int h = DrawCanvasText(c, caption, measure, flags | DT_CALCRECT);
  switch (alignmentVertical_) {
    // The limit keeps a caption taller than the panel from running past the bottom margin.
    case avTop: R.Bottom = std::min(R.Bottom, R.Top + h); break;
    case avCenter:
      // With Top 10, Bottom 60 and a caption 20 high, Top becomes 25 and Bottom 45.
      R.Top = (R.Top + R.Bottom - h) / 2;
      R.Bottom = std::min(R.Bottom, R.Top + h);
      break;
    // The same numbers give Top 39, one pixel of slack above the text. The limit stops a tall
    // caption from rising past the top margin.
    case avBottom: R.Top = std::max(R.Top, R.Bottom - h - 1); break;
  }
  c->Brush()->SetStyle(bsClear);
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  DrawCanvasText(c, caption, R, flags);
}

void TRzCustomPanel::PaintGrid(const TRect& R) {
  TCanvas* c = Canvas();
  // A cell size of zero gives no columns or rows instead of a division by zero.
  const int columns = gridXSize_ ? R.Width() / gridXSize_ : 0;
  const int rows = gridYSize_ ? R.Height() / gridYSize_ : 0;
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(gridColor_);
  if (gridStyle_ == gsDots) {
    // One dot marks the last pixel of each cell. A width of 100 with cells of 8 gives 12 columns,
    // at offsets 7, 15 and so on to 95.
    for (int i = 1; i <= columns; ++i)
      for (int j = 1; j <= rows; ++j) c->SetPixels(R.Left + i * gridXSize_ - 1, R.Top + j * gridYSize_ - 1, gridColor_);
    return;
  }
  const bool solid = gridStyle_ == gsSolidLines;
  for (int i = 1; i <= columns; ++i) {
    const int x = R.Left + i * gridXSize_ - 1;
    if (solid) {
      c->MoveTo(x, R.Top);
      // LineTo leaves out its end point, so the line stops on the last row inside R.
      c->LineTo(x, R.Bottom);
    } else {
      // Every second pixel is set, starting one pixel in, which gives a dotted line without
      // needing a pen style.
      for (int y = R.Top + 1; y < R.Bottom; y += 2) c->SetPixels(x, y, gridColor_);
    }
  }
  for (int j = 1; j <= rows; ++j) {
    const int y = R.Top + j * gridYSize_ - 1;
    if (solid) {
      c->MoveTo(R.Left, y);
      c->LineTo(R.Right, y);
    } else {
      for (int x = R.Left + 1; x < R.Right; x += 2) c->SetPixels(x, y, gridColor_);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Docking.

void TRzCustomPanel::CMDockClient(TMessage& Message) {
  // The base call comes first, so the HostDockSite check below sees whether the client really
  // ended up in this panel.
  TCustomPanel::CMDockClient(Message);
  auto* source = reinterpret_cast<TDragDockObject*>(Message.WParam);
  TControl* client = source ? source->Control() : nullptr;
  // Calling DockManager() here also creates the manager when the first client docks. If it returns
  // null, the client keeps its own alignment.
  if (!client || client->HostDockSite() != this || !DockManager()) return;
  // The zone decides the client's place; its own alignment would fight it.
  client->SetAlign(alNone);
  // Realigning leads through AlignControls to ResetBounds, which gives the new client its zone and
  // shrinks the others.
  Realign();
  Invalidate();
}

void TRzCustomPanel::CMDockNotification(TMessage& Message) {
  const auto* note = reinterpret_cast<const TDockNotifyRec*>(Message.LParam);
  if (dockManager_ && note) {
    // Showing or hiding a client changes how many zones share the area, so the rest must be laid
    // out again. A new caption only needs the bars repainted.
    if (note->ClientMsg == CM_VISIBLECHANGED) Realign();
    if (note->ClientMsg == CM_VISIBLECHANGED || note->ClientMsg == WM_SETTEXT) Invalidate();
  }
  TCustomPanel::CMDockNotification(Message);
}

void TRzCustomPanel::DoRemoveDockClient(TControl* Client) {
  TCustomPanel::DoRemoveDockClient(Client);
  // During destruction there is no point in laying out or repainting what remains.
  if (!dockManager_ || Destroying()) return;
  Realign();
  Invalidate();
}

void TRzCustomPanel::AlignControls(TControl* AControl, TRect& Rect) {
  TCustomPanel::AlignControls(AControl, Rect);
  // Runs after the base alignment so that the zones have the final say on where docked clients go.
  // Testing the member directly avoids creating a manager just because the panel was aligned.
  if (dockManager_) dockManager_->ResetBounds();
}

// Creates the manager on first use, provided the panel is a dock site and uses one. Once created
// it is kept and returned even if those settings are later turned off. The panel keeps ownership,
// and callers must allow for null.
TRzPanelDockManager* TRzCustomPanel::DockManager() {
  if (!dockManager_ && DockSite && UseDockManager) dockManager_ = std::make_unique<TRzPanelDockManager>(this);
  if (dockManager_) DoubleBuffered = true;
  return dockManager_.get();
}
