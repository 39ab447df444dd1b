// Shared control services: the blink list, the frame controller, the storage component's
// settings, the readers that drop obsolete stored properties, and small helpers.
#include <algorithm>
#include <iterator>
#include <string>

#include "controls/RzCommon.h"
#include "controls/rzcommon/property_setter.h"
#include "platform/formstreams.h"
#include "platform/gdi.h"
#include "platform/stdctrls.h"
#include "platform/timers.h"

// ---------------------------------------------------------------------------------------------
// Blinking.

TRzBlinkingControlsList* BlinkingControls = nullptr;

// The timer has no owner component and belongs to the list alone, so the pointer to the list
// captured in its handler cannot outlive the list. It runs from construction on, even with no
// members.
TRzBlinkingControlsList::TRzBlinkingControlsList() : phaseTimer_(std::make_unique<TTimer>(nullptr)) {
  phaseTimer_->OnTimer = [this](TObject*) { phaseTick(); };
  phaseTimer_->SetInterval(offPhaseMs_);
  phaseTimer_->SetEnabled(true);
}

TRzBlinkingControlsList::~TRzBlinkingControlsList() = default;

// Null and repeated controls are ignored, so a member gets its messages once per tick however
// often it was added.
void TRzBlinkingControlsList::AddMember(TControl* Control) {
  if (Control && std::find(members_.begin(), members_.end(), Control) == members_.end())
    members_.push_back(Control);
}

// Removing a control that is not a member does nothing. A control must be taken out before it is
// destroyed, because phaseTick decides from this list alone whether a pointer may still be used.
void TRzBlinkingControlsList::RemoveMember(TControl* Control) {
  members_.erase(std::remove(members_.begin(), members_.end(), Control), members_.end());
}

int TRzBlinkingControlsList::MemberCount() const { return int(members_.size()); }

void TRzBlinkingControlsList::phaseTick() {
  // The phase flips first and the interval is then set for the phase just entered, so the blink
  // colour lasts onPhaseMs_ and the normal one offPhaseMs_.
  if (showingBlinkColor_ == 1) {
    showingBlinkColor_ = 0;
    phaseTimer_->SetInterval(offPhaseMs_);
  } else {
    showingBlinkColor_ = 1;
    phaseTimer_->SetInterval(onPhaseMs_);
  }
  // A member may leave the list while it is told (its handler could free it): walk a copy and
  // skip the ones that are gone.
  const std::vector<TControl*> snapshot = members_;
  for (TControl* c : snapshot) {
    if (std::find(members_.begin(), members_.end(), c) == members_.end()) continue;
    // A member is first asked whether it wants to blink, and only an answer of 1 brings it the new
    // phase. The others stay in the list and are asked again at the next tick.
    if (c->Perform(RZM_BLINKQUERY, 0, 0) == 1) c->Perform(RZM_BLINKSTATE, showingBlinkColor_, 0);
  }
}

// The list, and with it the timer, exists only from the first call on.
TRzBlinkingControlsList* NeedBlinkingControls() {
  if (!BlinkingControls) BlinkingControls = new TRzBlinkingControlsList;
  return BlinkingControls;
}

// Stops the timer by freeing the list once the last member has gone. Do not keep the pointer from
// NeedBlinkingControls across this call; the next request makes a new list.
void ReleaseIdleBlinkList() {
  if (BlinkingControls && BlinkingControls->MemberCount() == 0) FreeAndNil(BlinkingControls);
}

// ---------------------------------------------------------------------------------------------
// Helpers.

int DrawCanvasText(TCanvas* Canvas, const std::string& Text, TRect& Rect, UINT Format) {
  if (!Canvas) return 0;
  return DrawText(Canvas->Handle(), Text, Rect, Format);
}

namespace {

// The ordinal value of a control's published "Transparent", or -1 when it publishes none: our
// own controls answer by name, and the toolkit's label publishes it as well.
int64_t publishedTransparent(TControl* Control) {
  int64_t value = 0;
  if (auto* props = dynamic_cast<IRzPublishedProperties*>(Control))
    return props->GetOrdProp("Transparent", value) ? value : -1;
  if (auto* label = dynamic_cast<TLabel*>(Control)) return label->Transparent() ? 1 : 0;
  return -1;
}

}  // namespace

void InvalidateTransparentChildren(TWinControl* Container) {
  if (!Container) return;
  for (int i = 0; i < Container->ControlCount(); ++i) {
    TControl* child = Container->Controls(i);
    // Only a published value of 1 counts. Both 0 and the -1 of a control that publishes no such
    // property leave the child as it is.
    if (publishedTransparent(child) == 1) child->Invalidate();
  }
}

void MarkDesignerModified(TControl*) {}

// ---------------------------------------------------------------------------------------------
// Frame controller.

namespace {

// Ties a setting's index to the property name it has in a control and to a reader that returns the
// controller's value as an ordinal, so one loop can write them all.
struct ControllerSetting {
  TRzFrameControllerProperty index;
  const char* name;
  int64_t (*value)(const TRzFrameController&);
};

// The order in which a full update writes the settings into a control without its own handler.
constexpr ControllerSetting kSettingsInUpdateOrder[] = {
    {fcpParentColor, "ParentColor", [](const TRzFrameController& f) -> int64_t { return f.ParentColor(); }},
    {fcpColor, "Color", [](const TRzFrameController& f) -> int64_t { return f.Color(); }},
    {fcpDisabledColor, "DisabledColor", [](const TRzFrameController& f) -> int64_t { return f.DisabledColor(); }},
    {fcpReadOnlyColor, "ReadOnlyColor", [](const TRzFrameController& f) -> int64_t { return f.ReadOnlyColor(); }},
    {fcpReadOnlyColorOnFocus, "ReadOnlyColorOnFocus",
     [](const TRzFrameController& f) -> int64_t { return f.ReadOnlyColorOnFocus(); }},
    {fcpFocusColor, "FocusColor", [](const TRzFrameController& f) -> int64_t { return f.FocusColor(); }},
    {fcpFlatButtonColor, "FlatButtonColor",
     [](const TRzFrameController& f) -> int64_t { return f.FlatButtonColor(); }},
    {fcpFlatButtons, "FlatButtons", [](const TRzFrameController& f) -> int64_t { return f.FlatButtons(); }},
    {fcpFrameColor, "FrameColor", [](const TRzFrameController& f) -> int64_t { return f.FrameColor(); }},
    {fcpFrameHotColor, "FrameHotColor", [](const TRzFrameController& f) -> int64_t { return f.FrameHotColor(); }},
    {fcpFrameHotTrack, "FrameHotTrack", [](const TRzFrameController& f) -> int64_t { return f.FrameHotTrack(); }},
    {fcpFrameHotStyle, "FrameHotStyle", [](const TRzFrameController& f) -> int64_t { return f.FrameHotStyle(); }},
    {fcpFrameSides, "FrameSides", [](const TRzFrameController& f) -> int64_t { return f.FrameSides(); }},
    {fcpFrameStyle, "FrameStyle", [](const TRzFrameController& f) -> int64_t { return f.FrameStyle(); }},
    {fcpFrameVisible, "FrameVisible", [](const TRzFrameController& f) -> int64_t { return f.FrameVisible(); }},
    {fcpFramingPreference, "FramingPreference",
     [](const TRzFrameController& f) -> int64_t { return f.FramingPreference(); }},
};

}  // namespace

TRzFrameController::TRzFrameController(TComponent* AOwner) : TComponent(AOwner) {}

TRzFrameController::~TRzFrameController() {
  BeginDestroy();
  // The storage component must forget this object, or it would later send its own removal to a
  // controller that no longer exists.
  if (regIniFile_) regIniFile_->RemoveFreeNotification(this);
}

// The control takes over the settings at once, even between BeginUpdate and EndUpdate, since
// UpdateControl does not look at the pending count. Adding a registered control again makes no
// second entry but does update it.
void TRzFrameController::AddControl(TControl* Control) {
  if (!Control) return;
  if (!controls_) controls_ = std::make_unique<std::vector<TControl*>>();
  if (std::find(controls_->begin(), controls_->end(), Control) == controls_->end()) controls_->push_back(Control);
  UpdateControl(Control, fcpAll);
}

void TRzFrameController::RemoveControl(TControl* Control) {
  if (!controls_) return;
  controls_->erase(std::remove(controls_->begin(), controls_->end(), Control), controls_->end());
  // The vector goes with its last control. UpdateControls therefore has to test controls_ again
  // inside its loop.
  if (controls_->empty()) controls_.reset();
}

// Calls nest: after two BeginUpdate calls only the second EndUpdate updates the controls.
void TRzFrameController::BeginUpdate() { ++pendingUpdates_; }

void TRzFrameController::EndUpdate() {
  if (--pendingUpdates_ <= 0) {
    // An EndUpdate without its BeginUpdate would leave -1, and the next BeginUpdate would then
    // hold nothing back. The count is reset to 0, and the update still runs.
    pendingUpdates_ = 0;
    UpdateControls(fcpAll);
  }
}

void TRzFrameController::UpdateControl(TControl* Control, TRzFrameControllerProperty Index) {
  if (!Control) return;
  auto* props = dynamic_cast<IRzPublishedProperties*>(Control);
  // A control that does not publish its own notification set accepts every setting.
  TRzFrameControllerNotifications set = fccAll;
  int64_t published = 0;
  if (props && props->GetOrdProp("FrameControllerNotifications", published))
    set = TRzFrameControllerNotifications(published);
  // A control with its own handler takes its settings itself, so neither Index nor the set read
  // above matters for it.
  if (auto* client = dynamic_cast<IRzFrameControllerClient*>(Control)) {
    client->ApplyFrameController();
    return;
  }
  if (!props) return;
  for (const ControllerSetting& row : kSettingsInUpdateOrder) {
    if (Index != fcpAll && row.index != Index) continue;
    // In a full update ParentColor has just been written, and writing Color as well would replace
    // the colour the control takes from its parent.
    if (Index == fcpAll && row.index == fcpColor && parentColor_) continue;
    if (!HasNotification(set, row.index)) continue;
    int64_t current = 0;
    // The read only tests whether the control publishes the property; the value it returns is not
    // used.
    if (props->GetOrdProp(row.name, current)) props->SetOrdProp(row.name, row.value(*this));
  }
}

void TRzFrameController::UpdateControls(TRzFrameControllerProperty Index) {
  // A change made while updates are pending is not recorded one by one. EndUpdate makes up for it
  // with a full update.
  if (pendingUpdates_ > 0 || !controls_) return;
  // A control may unregister while it is updated.
  const std::vector<TControl*> snapshot = *controls_;
  // A control updated earlier in the loop may have caused this one to leave, or the whole vector
  // to go, so each pointer is looked up again before use.
  for (TControl* c : snapshot)
    if (controls_ && std::find(controls_->begin(), controls_->end(), c) != controls_->end())
      UpdateControl(c, Index);
}

void TRzFrameController::Loaded() {
  TComponent::Loaded();
  UpdateControls(fcpAll);
}

void TRzFrameController::Assign(const TPersistent* Source) {
  const auto* other = dynamic_cast<const TRzFrameController*>(Source);
  if (!other) {
    TComponent::Assign(Source);
    return;
  }
  // The fields are copied directly, because the setters also change other fields: SetColor can
  // move the focus colour, for example. The pair around them ends in one full update. The
  // registered controls and the storage component are not copied.
  BeginUpdate();
  color_ = other->color_;
  focusColor_ = other->focusColor_;
  disabledColor_ = other->disabledColor_;
  readOnlyColor_ = other->readOnlyColor_;
  readOnlyColorOnFocus_ = other->readOnlyColorOnFocus_;
  parentColor_ = other->parentColor_;
  flatButtonColor_ = other->flatButtonColor_;
  flatButtons_ = other->flatButtons_;
  frameColor_ = other->frameColor_;
  frameHotColor_ = other->frameHotColor_;
  frameHotTrack_ = other->frameHotTrack_;
  frameHotStyle_ = other->frameHotStyle_;
  frameSides_ = other->frameSides_;
  frameStyle_ = other->frameStyle_;
  frameVisible_ = other->frameVisible_;
  framingPreference_ = other->framingPreference_;
  EndUpdate();
}

void TRzFrameController::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Clears the pointer when the storage component goes first, so that the destructor does not use
  // it.
  if (Operation == opRemove && AComponent == regIniFile_) regIniFile_ = nullptr;
}

void TRzFrameController::SetColor(TColor v) {
  if (v == color_) return;
  // The focus colour follows as long as it equals the normal one: with both white, setting yellow
  // makes both yellow, while a focus colour that differs is kept. The test has to come before
  // color_ changes.
  if (color_ == focusColor_) focusColor_ = v;
  color_ = v;
  // An explicit colour ends the use of the parent's.
  parentColor_ = false;
  UpdateControls(fcpColor);
}

void TRzFrameController::SetParentColor(bool v) {
  if (v == parentColor_) return;
  parentColor_ = v;
  UpdateControls(fcpParentColor);
  // With ParentColor off, the controls need the controller's own colour again, which a full update
  // leaves out while ParentColor is on.
  if (!v) UpdateControls(fcpColor);
}

void TRzFrameController::SetFrameHotTrack(bool v) {
  if (v == frameHotTrack_) return;
  frameHotTrack_ = v;
  if (v) {
    // Hot tracking needs a visible frame, so switching it on shows the frame. Switching it off
    // does not hide it again.
    SetFrameVisible(true);
    // While a form is loading, the sides may already have been read from the stream and must not
    // be replaced by all four.
    if (!ComponentState.Contains(csLoading)) frameSides_ = sdAllSides;
  }
  UpdateControls(fcpFrameHotTrack);
}

// Makes setters that store one field and send only that setting's index. The three setters above
// are written out because they do more than that.
#define RZ_FRAME_SETTER(Setter, Type, field, index) \
  RZ_PROPERTY_SETTER(TRzFrameController, Setter, Type, field, UpdateControls(index))
RZ_FRAME_SETTER(SetFocusColor, TColor, focusColor_, fcpFocusColor)
RZ_FRAME_SETTER(SetDisabledColor, TColor, disabledColor_, fcpDisabledColor)
RZ_FRAME_SETTER(SetReadOnlyColor, TColor, readOnlyColor_, fcpReadOnlyColor)
RZ_FRAME_SETTER(SetReadOnlyColorOnFocus, bool, readOnlyColorOnFocus_, fcpReadOnlyColorOnFocus)
RZ_FRAME_SETTER(SetFlatButtonColor, TColor, flatButtonColor_, fcpFlatButtonColor)
RZ_FRAME_SETTER(SetFlatButtons, bool, flatButtons_, fcpFlatButtons)
RZ_FRAME_SETTER(SetFrameColor, TColor, frameColor_, fcpFrameColor)
RZ_FRAME_SETTER(SetFrameHotColor, TColor, frameHotColor_, fcpFrameHotColor)
RZ_FRAME_SETTER(SetFrameHotStyle, TFrameStyle, frameHotStyle_, fcpFrameHotStyle)
RZ_FRAME_SETTER(SetFrameSides, TSides, frameSides_, fcpFrameSides)
RZ_FRAME_SETTER(SetFrameStyle, TFrameStyle, frameStyle_, fcpFrameStyle)
RZ_FRAME_SETTER(SetFrameVisible, bool, frameVisible_, fcpFrameVisible)
RZ_FRAME_SETTER(SetFramingPreference, TFramingPreference, framingPreference_, fcpFramingPreference)
#undef RZ_FRAME_SETTER

void TRzFrameController::SetRegIniFile(TRzRegIniFile* v) {
  if (v == regIniFile_) return;
  // The old component is released before the pointer changes; afterwards it could no longer be
  // reached here.
  if (regIniFile_) regIniFile_->RemoveFreeNotification(this);
  regIniFile_ = v;
  if (v) v->FreeNotification(this);
}

// Translates an old stored flag: true becomes hot tracking with a status frame that is lowered
// when hot, false just turns hot tracking off.
void TRzFrameController::ReadFrameFlat(bool v) {
  SetFrameHotTrack(v);
  if (v) {
    SetFrameStyle(fsStatus);
    SetFrameHotStyle(fsLowered);
  }
}

void TRzFrameController::ReadFrameFocusStyle(TFrameStyle v) { SetFrameHotStyle(v); }

void TRzFrameController::DefineProperties(TFiler& Filer) {
  TComponent::DefineProperties(Filer);
  // These three names are read but not stored again: they have no writer and report that there is
  // no data. Forms saved with them still load and lose them at the next save.
  Filer.DefineProperty("FrameFlat", [this](TReader& r) { ReadFrameFlat(r.ReadBoolean()); }, nullptr, false);
  Filer.DefineProperty(
      "FrameFocusStyle", [this](TReader& r) { ReadFrameFocusStyle(rz::detail::readFrameStyle(r)); }, nullptr, false);
  Filer.DefineProperty("FrameFlatStyle", &TRzOldPropReader::DiscardOldIdent, nullptr, false);
}

// ---------------------------------------------------------------------------------------------
// Obsolete stored properties.

void TRzOldPropReader::DiscardOldBoolean(TReader& Reader) { (void)Reader.ReadBoolean(); }

// The value is read and dropped because the reader must move past it; otherwise the next property
// would be read from the wrong place.
void TRzOldPropReader::DiscardOldIdent(TReader& Reader) { (void)Reader.ReadIdent(); }

void TRzOldPropReader::DiscardOldSet(TReader& Reader) { (void)Reader.ReadSet(); }

namespace {
// Indexed by TFrameStyle (fsFlatRounded lies outside it).
constexpr const char* kFrameStyleNames[] = {"fsNone",   "fsFlat",     "fsGroove", "fsBump",  "fsLowered", "fsButtonDown",
                                            "fsRaised", "fsButtonUp", "fsStatus", "fsPopup", "fsFlatBold"};
}  // namespace

// The position of a name in the table is its enum value, so the table must keep the order of
// TFrameStyle. Case does not matter in the comparison.
TFrameStyle rz::detail::readFrameStyle(TReader& Reader) {
  const std::string ident = Reader.ReadIdent();
  for (size_t i = 0; i < std::size(kFrameStyleNames); ++i)
    if (SameText(ident, kFrameStyleNames[i])) return TFrameStyle(i);
  // This call must not return, as the function has no value to give back after it.
  Reader.InvalidValue(ident);
}

// ---------------------------------------------------------------------------------------------
// Storage component.

TRzRegIniFile::TRzRegIniFile(TComponent* AOwner) : TComponent(AOwner) {}
TRzRegIniFile::~TRzRegIniFile() { BeginDestroy(); }

// A changed setting only marks the storage as stale here and opens or closes nothing. Setting the
// same value again does not mark it.
#define RZ_STORAGE_SETTER(Setter, Type, field) \
  RZ_PROPERTY_SETTER(TRzRegIniFile, Setter, Type, field, storageStale_ = true)
RZ_STORAGE_SETTER(SetPath, const std::string&, path_)
RZ_STORAGE_SETTER(SetPathType, TRzPathType, pathType_)
RZ_STORAGE_SETTER(SetRegKey, TRzRegKey, regKey_)
RZ_STORAGE_SETTER(SetRegAccess, TRzRegAccess, regAccess_)
RZ_STORAGE_SETTER(SetSpecialFolder, TRzSpecialFolder, specialFolder_)
RZ_STORAGE_SETTER(SetFileEncoding, TRzIniFileEncoding, fileEncoding_)
#undef RZ_STORAGE_SETTER

void RzAttachFrameController(TControl* Client, TRzFrameController*& Current, TRzFrameController* Next) {
  // Attaching the same controller again does nothing, so the client is neither registered twice
  // nor updated needlessly.
  if (Next == Current) return;
  if (Current) {
    Current->RemoveControl(Client);
    Current->RemoveFreeNotification(Client);
  }
  // Current has to be set before AddControl, which updates the client at once: a client whose
  // handler reads this field must find the new controller there.
  Current = Next;
  if (Next) {
    Next->AddControl(Client);
    Next->FreeNotification(Client);
  }
}

bool RzApplyFrameController(TControl& Client, const TRzFrameController* Controller,
                            TRzFrameControllerNotifications Notifications, const TRzFrameFields& Fields) {
  // Returns false with the client and its fields untouched when there is no controller or its
  // frame is not visible.
  if (!Controller || !Controller->FrameVisible()) return false;
  const TRzFrameControllerNotifications n = Notifications;
  // Each setting is taken only if the client's set names it. The pointers in Fields are not
  // tested, so those for the chosen settings must be valid.
  if (HasNotification(n, fcpFrameStyle)) *Fields.BorderOuter = Controller->FrameStyle();
  if (HasNotification(n, fcpFrameSides)) *Fields.BorderSides = Controller->FrameSides();
  // The adjustment goes to 0 so that the frame shows exactly the controller's colour: AdjustColor
  // returns its input for 0.
  if (HasNotification(n, fcpFrameColor)) {
    *Fields.FlatColor = Controller->FrameColor();
    *Fields.FlatColorAdjustment = 0;
  }
  if (HasNotification(n, fcpColor)) Client.SetColor(Controller->Color());
  if (HasNotification(n, fcpParentColor)) Client.SetParentColor(Controller->ParentColor());
  // This comes after both colour steps because the tones are computed from the colour the client
  // ends up with, which may be its parent's.
  if (HasNotification(n, fcpColor)) {
    *Fields.BorderHighlight = LightenColor(Client.Color(), 100);
    *Fields.BorderShadow = DarkenColor(Client.Color(), 50);
  }
  return true;
}
