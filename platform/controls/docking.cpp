// Docking of controls into dock sites, the show-control request, and the form-stream hooks of
// controls.
#include <algorithm>

#include "platform/controls.h"
#include "platform/controls/internal.h"
#include "platform/forms.h"
#include "platform/formstreams.h"

// ---------------------------------------------------------------------------------------------
// Client side.

TRect TControl::ScreenRect() {
  // A control without a parent already holds its position in screen coordinates, so left_ and top_
  // are used unconverted.
  const TPoint o = parent_ ? parent_->ClientToScreen({left_, top_}) : TPoint{left_, top_};
  return {o.X, o.Y, o.X + width_, o.Y + height_};
}

void TControl::DoStartDock(TDragDockObject* DragObject) {
  if (OnStartDock) OnStartDock(this, DragObject);
}

void TControl::DoEndDock(TObject* Target, int X, int Y) {
  if (OnEndDock) OnEndDock(this, Target, X, Y);
}

// Moves the client in the books first and places it afterwards, so code run by the placing already
// finds it under the new host. A null site means floating. Docking again into the same site leaves
// both client lists alone and only places the client anew.
void TControl::Dock(TWinControl* NewDockSite, const TRect& ARect) {
  TWinControl* const old = hostDockSite_;
  if (old != NewDockSite) {
    if (old) std::erase(old->dockClients_, this);
    if (NewDockSite) NewDockSite->dockClients_.push_back(this);
    if (!old) {
      // Leaving the float: this is the size to float with again.
      undockWidth_ = width_;
      undockHeight_ = height_;
    }
  }
  // csDocking marks the time of the placing only, so both the normal and the failing path below
  // have to clear it.
  ControlState.Include(csDocking);
  hostDockSite_ = NewDockSite;
  try {
    if (NewDockSite) {
      NewDockSite->DoAddDockClient(this, ARect);
    } else {
      // The parent goes first: without one, ARect is taken as screen coordinates.
      SetParent(nullptr);
      SetBoundsRect(ARect);
      if (auto* w = dynamic_cast<TWinControl*>(this); w && Visible()) w->HandleNeeded();
    }
  } catch (...) {
    // Not docked after all: the client stays with its old site.
    if (old != NewDockSite) {
      if (NewDockSite) std::erase(NewDockSite->dockClients_, this);
      if (old) old->dockClients_.push_back(this);
    }
    hostDockSite_ = old;
    ControlState.Exclude(csDocking);
    throw;
  }
  ControlState.Exclude(csDocking);
  // The old site hears of it only once the client has left it: a site may free the container
  // the client sat in.
  if (old && old != NewDockSite) old->DoRemoveDockClient(this);
}

// Only forms can float. The present host is asked before anything changes, so a refusal leaves the
// client docked as it was.
bool TControl::ManualFloat(const TRect& ScreenPos) {
  if (!dynamic_cast<TCustomForm*>(this)) return false;
  if (hostDockSite_ && !hostDockSite_->DoUnDock(nullptr, this)) return false;
  Dock(nullptr, ScreenPos);
  return true;
}

bool TControl::ManualDock(TWinControl* NewDockSite, TControl* DropControl, TAlign ControlSide) {
  if (!NewDockSite) {
    const TRect r = ScreenRect();
    // Floats at the present corner with the remembered size: a client at (100, 50) with an undock
    // size of 300 by 200 gets (100, 50, 400, 250).
    return ManualFloat({r.Left, r.Top, r.Left + UndockWidth(), r.Top + UndockHeight()});
  }
  if (hostDockSite_ && !hostDockSite_->DoUnDock(NewDockSite, this)) return false;
  // A drag object on the stack sends a docking by code down the same path as a drop by mouse. It
  // ends with this call, so handlers must not keep the pointer.
  TDragDockObject source(this);
  source.DragTarget = NewDockSite;
  source.DropAlign = ControlSide;
  source.DropOnControl = DropControl;
  source.DockRect = ScreenRect();
  source.DragPos = source.DockRect.TopLeft();
  const TPoint p = NewDockSite->ScreenToClient(source.DragPos);
  NewDockSite->DockDrop(&source, p.X, p.Y);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Site side.

void TWinControl::DockDrop(TDragDockObject* Source, int X, int Y) {
  // The message docks the client through CMDockClient, so OnDockDrop runs when the client is
  // already in place. The place comes from DockRect, not from X and Y.
  Perform(CM_DOCKCLIENT, WPARAM(Source), MakeLParam(X, Y));
  if (OnDockDrop) OnDockDrop(this, Source, X, Y);
}

void TWinControl::DockOver(TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept) {
  // The whole site is the proposed rectangle unless the handler narrows it. Accept keeps the
  // caller's value when there is no handler.
  Source->DockRect = ScreenRect();
  if (OnDockOver) OnDockOver(this, Source, X, Y, State, Accept);
}

void TWinControl::GetSiteInfo(TControl* Client, TRect& InfluenceRect, TPoint MousePos, bool& CanDock) {
  InfluenceRect = ScreenRect();
  if (OnGetSiteInfo) OnGetSiteInfo(this, Client, InfluenceRect, MousePos, CanDock);
}

bool TWinControl::DoUnDock(TWinControl* NewTarget, TControl* Client) {
  bool allow = true;
  if (OnUnDock) OnUnDock(this, Client, NewTarget, allow);
  // Either side can refuse: the handler by clearing allow, the client by answering the message
  // with a nonzero result. After the handler's refusal the client is not asked.
  return allow && Perform(CM_UNDOCKCLIENT, WPARAM(NewTarget), LPARAM(Client)) == 0;
}

void TWinControl::DoAddDockClient(TControl* Client, const TRect& ARect) {
  // The parent is set before the bounds because ARect is in this site's client coordinates.
  Client->SetParent(this);
  Client->SetBoundsRect(ARect);
}

// Nothing is left to do here, as Dock has already taken the client off dockClients_.
void TWinControl::DoRemoveDockClient(TControl*) {}

void TWinControl::CMDockClient(TMessage& Message) {
  auto* source = reinterpret_cast<TDragDockObject*>(Message.WParam);
  Message.Result = 0;
  if (!source || !source->Control()) return;
  // DockRect is in screen coordinates, Dock wants client ones. With the client origin at (200,
  // 100), a DockRect of (250, 130, 350, 180) becomes (50, 30, 150, 80).
  const TPoint a = ScreenToClient(source->DockRect.TopLeft());
  const TRect dest{a.X, a.Y, a.X + source->DockRect.Width(), a.Y + source->DockRect.Height()};
  // Holds alignment back while parent and bounds change one after the other. Each DisableAlign
  // needs its EnableAlign, hence the second one on the failing path.
  DisableAlign();
  try {
    source->Control()->Dock(this, dest);
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
}

// ---------------------------------------------------------------------------------------------
// The dock drag, run by the layer's drag machinery.

namespace vep::detail {

namespace {
bool inside(TControl* outer, TControl* c) {
  auto* w = dynamic_cast<TWinControl*>(outer);
  return c == outer || (w && w->ContainsControl(c));
}

TWinControl* deepestWindowAt(TWinControl* w, TPoint client) {
  // The last child is tried first, so the later of two overlapping children wins. The point is
  // then made relative to that child: (50, 40) over a child at (30, 10) becomes (20, 30).
  for (int i = w->ControlCount() - 1; i >= 0; --i) {
    auto* c = dynamic_cast<TWinControl*>(w->Controls(i));
    if (!c || !c->Visible() || !c->BoundsRect().Contains(client)) continue;
    return deepestWindowAt(c, {client.X - c->Left(), client.Y - c->Top()});
  }
  return w;
}
}  // namespace

TWinControl* findDockSite(TControl* client, TPoint screen) {
  for (int i = Screen->FormCount() - 1; i >= 0; --i) {
    TCustomForm* f = Screen->Forms(i);
    // A docked form is part of its site's window; the dragged one is not a place to drop.
    if (!f->Visible() || f->Parent() || inside(client, f)) continue;
    const TPoint o = f->ClientOrigin();
    const TPoint p{screen.X - o.X, screen.Y - o.Y};
    if (!TRect(0, 0, f->Width(), f->Height()).Contains(p)) continue;
    // The innermost site under the mouse that takes the client.
    for (TWinControl* c = deepestWindowAt(f, p); c; c = c->Parent()) {
      // A window that is no dock site, or lies within the dragged client, is passed over and its
      // parent tried next. A site that declines also hands the search on to its parent.
      if (!c->DockSite || inside(client, c)) continue;
      TRect influence;
      bool canDock = true;
      c->GetSiteInfo(client, influence, screen, canDock);
      if (canDock && influence.Contains(screen)) return c;
    }
    return nullptr;  // the topmost window under the mouse decides
  }
  return nullptr;
}

}  // namespace vep::detail

// ---------------------------------------------------------------------------------------------
// Show-control request.

void TControl::Show() {
  if (parent_) parent_->ShowControl(this);
  if (!visible_) SetVisible(true);
}

// Shows nothing itself: each parent passes the request up with itself as the control to show,
// until one has no parent.
void TWinControl::ShowControl(TControl*) {
  if (Parent()) Parent()->ShowControl(this);
}

// ---------------------------------------------------------------------------------------------
// Form-stream hooks.

void TControl::ReadState(TReader& Reader) {
  ControlState.Include(csReadingState);
  try {
    // The parent is set before the properties are read. A reader whose parent is no windowed
    // control leaves the present parent alone.
    if (auto* p = dynamic_cast<TWinControl*>(Reader.Parent())) SetParent(p);
    TComponent::ReadState(Reader);
  } catch (...) {
    ControlState.Exclude(csReadingState);
    throw;
  }
  ControlState.Exclude(csReadingState);
}

void TWinControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  // Children with another owner than Root are left out.
  for (TControl* c : controls_)
    if (c->Owner() == Root) Proc(c);
}

void TWinControl::SetChildOrder(TComponent* Child, int Order) {
  auto it = std::find(controls_.begin(), controls_.end(), Child);
  if (it == controls_.end()) return;
  TControl* c = *it;
  controls_.erase(it);
  // The limit is taken after the removal, so it is the last place. Moving A of A, B, C to order 5
  // gives B, C, A.
  controls_.insert(controls_.begin() + std::clamp(Order, 0, int(controls_.size())), c);
  c->Invalidate();
}
