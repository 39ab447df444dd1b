// The page control's forms docked as pages, its part in form streams, and its answer to the
// show-control request.
#include <string>

#include "controls/RzTabs.h"
#include "platform/forms.h"
#include "platform/formstreams.h"

// ---------------------------------------------------------------------------------------------
// Form streams.

void TRzTabSheet::ReadState(TReader& Reader) {
  // The inherited call reads the page's own properties and children first, so the page is complete
  // before it joins the page control.
  TCustomControl::ReadState(Reader);
  // Pages join their control as they are read, so the stream order is the page order.
  if (auto* pages = dynamic_cast<TRzPageControl*>(Reader.Parent())) SetPageControl(pages);
}

// Hands out the pages in pages_ order, the order ReadState rebuilds when the stream is read back.
// Other children are not passed to Proc.
void TRzPageControl::GetChildren(const TGetChildProc& Proc, TComponent*) {
  for (TRzTabSheet* page : pages_) Proc(page);
}

void TRzPageControl::SetChildOrder(TComponent* Child, int Order) {
  if (auto* page = dynamic_cast<TRzTabSheet*>(Child)) page->SetPageIndex(Order);
}

// ---------------------------------------------------------------------------------------------
// Show-control request.

void TRzPageControl::ShowControl(TControl* AControl) {
  // A page that belongs to another page control is not activated here, but the inherited handling
  // still runs for it.
  if (auto* page = dynamic_cast<TRzTabSheet*>(AControl); page && page->PageControl() == this) SetActivePage(page);
  TRzCustomTabControl::ShowControl(AControl);
}

// ---------------------------------------------------------------------------------------------
// Docking.

TRzTabSheet* TRzPageControl::PageOfDockClient(TControl* Client) const {
  // Null, or a control docked at another site, has no page here. A client counts only when its
  // direct parent is one of the pages, so one nested deeper gives null.
  if (!Client || Client->HostDockSite() != this) return nullptr;
  for (TRzTabSheet* page : pages_)
    if (Client->Parent() == page) return page;
  return nullptr;
}

// Finds the docked control behind the tab at a point, or null when there is no tab there or its
// page holds ordinary content.
TControl* TRzPageControl::DockClientAt(TPoint Point) {
  if (!DockSite) return nullptr;
  const int t = TabAt(Point.X, Point.Y);
  if (t < 0) return nullptr;
  TRzTabSheet* page = nullptr;
  // Turns a tab index into a page by stepping t + 1 times from null: t = 0 takes one step, t = 2
  // takes three.
  for (int i = 0; i <= t; ++i) page = NextPage(page, true, true);
  if (!page || page->ControlCount() == 0) return nullptr;
  // Only the page's first control is considered, and it must have this control as its dock site.
  // Controls placed on a page by hand are therefore not dragged or undocked by their tab.
  TControl* client = page->Controls(0);
  return client->HostDockSite() == this ? client : nullptr;
}

void TRzPageControl::DockOver(TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept) {
  // The page a form docks into fills the whole control.
  Source->DockRect = ScreenRect();
  TRzCustomTabControl::DockOver(Source, X, Y, State, Accept);
}

void TRzPageControl::GetSiteInfo(TControl* Client, TRect& InfluenceRect, TPoint MousePos, bool& CanDock) {
  CanDock = PageOfDockClient(Client) == nullptr;  // docked here already
  TRzCustomTabControl::GetSiteInfo(Client, InfluenceRect, MousePos, CanDock);
}

// Docks a control into a new page. dockingPage_ names that page while Dock runs, because
// DoAddDockClient gets no other hint of which page the client belongs to.
void TRzPageControl::CMDockClient(TMessage& Message) {
  Message.Result = 0;
  auto* source = reinterpret_cast<TDragDockObject*>(Message.WParam);
  TControl* client = source ? source->Control() : nullptr;
  if (!client) return;
  TRzTabSheet* page = new TRzTabSheet(this);
  dockingPage_ = page;
  try {
    if (auto* form = dynamic_cast<TCustomForm*>(client)) page->SetCaption(form->Caption());
    page->SetPageControl(this);
    client->Dock(this, source->DockRect);
  } catch (...) {
    // A failed dock must not leave dockingPage_ pointing at the deleted page.
    dockingPage_ = nullptr;
    delete page;
    throw;
  }
  // A hidden client gets a hidden tab and does not take over the selection. CMDockNotification
  // shows the tab later, when the client becomes visible.
  page->SetTabVisible(client->Visible());
  if (client->Visible()) SetActivePage(page);
  client->SetAlign(alClient);
  dockingPage_ = nullptr;
}

void TRzPageControl::DoAddDockClient(TControl* Client, const TRect&) {
  // Without a docking in progress the client keeps the parent it has.
  if (dockingPage_) Client->SetParent(dockingPage_);
}

// Keeps the tab in step with its docked client: a new text becomes the caption, and a change of
// visibility shows or hides the tab. The inherited handler runs in either case.
void TRzPageControl::CMDockNotification(TMessage& Message) {
  auto* client = reinterpret_cast<TControl*>(Message.WParam);
  const auto* note = reinterpret_cast<const TDockNotifyRec*>(Message.LParam);
  if (TRzTabSheet* page = note ? PageOfDockClient(client) : nullptr) {
    if (note->ClientMsg == WM_SETTEXT) {
      // The text comes with the notification when it has one; otherwise the client is asked for
      // it.
      std::string text = note->MsgLParam ? *reinterpret_cast<const std::string*>(note->MsgLParam) : client->GetText();
      // A tab shows one line of the form's caption.
      text = text.substr(0, text.find_first_of("\r\n"));
      page->SetCaption(text);
    } else if (note->ClientMsg == CM_VISIBLECHANGED) {
      page->SetTabVisible(note->MsgWParam != 0);
    }
  }
  TRzCustomTabControl::CMDockNotification(Message);
}

// First half of undocking: it only remembers the page, which DoRemoveDockClient deletes later. The
// alignment goes back to alNone so that the client does not fill its next parent.
void TRzPageControl::CMUndockClient(TMessage& Message) {
  Message.Result = 0;
  auto* client = reinterpret_cast<TControl*>(Message.LParam);
  if (TRzTabSheet* page = PageOfDockClient(client)) {
    undockingPage_ = page;
    client->SetAlign(alNone);
  }
}

void TRzPageControl::DoRemoveDockClient(TControl*) {
  // While the control is being destroyed, pages are not removed one by one here.
  if (!undockingPage_ || Destroying()) return;
  // The selection moves on while the old page still exists.
  CyclePage(true);
  TRzTabSheet* page = undockingPage_;
  // Cleared before the delete, so nothing that runs during the page's destruction finds a pointer
  // to it.
  undockingPage_ = nullptr;
  delete page;  // the page takes itself out of the control
}

void TRzPageControl::WMLButtonDown(TMessage& Message) {
  TRzCustomTabControl::WMLButtonDown(Message);
  // A docked form is dragged off by its tab, once the mouse has moved far enough.
  if (TControl* client = DockClientAt(LParamToPoint(Message.LParam))) client->BeginDrag(false);
}

void TRzPageControl::WMLButtonDblClk(TMessage& Message) {
  TRzCustomTabControl::WMLButtonDblClk(Message);
  if (!dblClickUndocks_) return;
  // A null dock site makes the client float as a window of its own.
  if (TControl* client = DockClientAt(LParamToPoint(Message.LParam))) client->ManualDock(nullptr, nullptr, alNone);
}
