// Alignment and anchors of child controls.
#include <gtest/gtest.h>

#include "platform/controls.h"
#include "platform/forms.h"

namespace {

TControl* child(TWinControl* parent, TAlign align, TRect bounds) {
  auto* c = new TGraphicControl(parent);
  c->SetBoundsRect(bounds);
  c->SetAlign(align);
  c->SetParent(parent);
  return c;
}

TEST(Align, EdgesThenClientInTheRemainingArea) {
  TWinControl host(nullptr);
  host.SetBounds(0, 0, 400, 300);
  host.SetBorderWidth(5);  // the inherited client adjustment
  TControl* client = child(&host, alClient, {0, 0, 10, 10});
  // The first right-aligned control takes the edge; a later one whose right edge is left of
  // it goes inside it.
  TControl* right2 = child(&host, alRight, {300, 0, 320, 10});
  TControl* right1 = child(&host, alRight, {350, 0, 380, 10});
  TControl* top = child(&host, alTop, {0, 0, 10, 30});
  TControl* bottom = child(&host, alBottom, {0, 0, 10, 20});
  TControl* left = child(&host, alLeft, {0, 0, 50, 10});
  const struct {
    const char* name;
    TControl* c;
    TRect expected;
  } kCases[] = {
      {"top", top, {5, 5, 395, 35}},          {"bottom", bottom, {5, 275, 395, 295}},
      {"left", left, {5, 35, 55, 275}},       {"right1", right1, {345, 35, 375, 275}},
      {"right2", right2, {375, 35, 395, 275}}, {"client", client, {55, 35, 345, 275}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.c->BoundsRect(), c.expected);
  }
  // Resizing the host lays the children out again; hiding one gives its room back.
  host.SetBounds(0, 0, 500, 300);
  EXPECT_EQ(client->BoundsRect(), TRect(55, 35, 445, 275));
  top->Hide();
  EXPECT_EQ(client->BoundsRect(), TRect(55, 5, 445, 275));
}

// A container whose children live in a smaller area than its size, as a tab control's pages.
struct Framed : TWinControl {
  using TWinControl::TWinControl;
  TRect GetClientRect() override {
    TRect r = TWinControl::GetClientRect();
    r.Top += 24;
    InflateRect(r, -2, -2);
    return r;
  }
  int alignCalls = 0;
  void AlignControls(TControl* AControl, TRect& Rect) override {
    ++alignCalls;
    TWinControl::AlignControls(AControl, Rect);
  }
};

TEST(Align, OverriddenClientRectangleIsHonoured) {
  Framed host(nullptr);
  host.SetBounds(0, 0, 200, 150);
  TControl* page = child(&host, alClient, {});
  EXPECT_EQ(page->BoundsRect(), TRect(2, 26, 198, 148));
  EXPECT_GT(host.alignCalls, 0);
  // While alignment is disabled nothing moves; enabling catches up once.
  host.DisableAlign();
  host.SetBounds(0, 0, 300, 150);
  EXPECT_EQ(page->BoundsRect(), TRect(2, 26, 198, 148));
  host.EnableAlign();
  EXPECT_EQ(page->BoundsRect(), TRect(2, 26, 298, 148));
}

TEST(Align, AnchorsFollowTheParentsEdges) {
  TWinControl host(nullptr);
  host.SetBounds(0, 0, 400, 300);
  TControl* fixed = child(&host, alNone, {10, 10, 50, 30});
  TControl* toRight = child(&host, alNone, {350, 10, 380, 30});
  toRight->SetAnchors({akTop, akRight});
  TControl* stretched = child(&host, alNone, {10, 50, 390, 250});
  stretched->SetAnchors({akLeft, akTop, akRight, akBottom});
  host.SetBounds(0, 0, 500, 350);
  EXPECT_EQ(fixed->BoundsRect(), TRect(10, 10, 50, 30));
  EXPECT_EQ(toRight->BoundsRect(), TRect(450, 10, 480, 30));
  EXPECT_EQ(stretched->BoundsRect(), TRect(10, 50, 490, 300));
  host.SetBounds(0, 0, 400, 300);
  EXPECT_EQ(stretched->BoundsRect(), TRect(10, 50, 390, 250));
}

// A page that waits hidden for its turn (a container not shown at design time) already fills the
// room it will show in, so the controls placed on it keep their places when it is shown; other
// hidden controls take no room.
TEST(Align, HiddenPagesFillTheirRoomAndKeepTheirAnchoredChildrenInPlace) {
  TWinControl host(nullptr);
  host.SetBounds(0, 0, 400, 300);
  auto* page = new TCustomControl(&host);
  page->ControlStyle.Include(csAcceptsControls).Include(csNoDesignVisible);
  page->SetVisible(false);
  page->SetAlign(alClient);
  page->SetParent(&host);
  TControl* plain = child(&host, alNone, {0, 0, 10, 10});
  plain->SetVisible(false);
  plain->SetAlign(alClient);
  EXPECT_EQ(page->BoundsRect(), TRect(0, 0, 400, 300));
  EXPECT_EQ(plain->BoundsRect(), TRect(0, 0, 10, 10));
  // Placed as designed for the page's room: right-anchored at 20 pixels from its right edge.
  TControl* button = child(page, alNone, {330, 10, 380, 30});
  button->SetAnchors({akTop, akRight});
  page->SetVisible(true);
  EXPECT_EQ(button->BoundsRect(), TRect(330, 10, 380, 30));
  host.SetBounds(0, 0, 500, 300);
  EXPECT_EQ(button->BoundsRect(), TRect(430, 10, 480, 30));
}

TEST(Align, AControlCannotGoInsideItself) {
  TWinControl outer(nullptr), inner(nullptr);
  inner.SetParent(&outer);
  EXPECT_THROW(outer.SetParent(&inner), EInvalidOperation);
  EXPECT_THROW(outer.SetParent(&outer), EInvalidOperation);
  EXPECT_EQ(outer.Parent(), nullptr);
  inner.SetParent(nullptr);
}

TEST(Align, ClientToScreenAddsEveryParentsOrigin) {
  TForm form(nullptr);
  form.SetBounds(100, 200, 300, 300);
  TWinControl panel(&form);
  panel.SetBounds(10, 20, 100, 100);
  panel.SetParent(&form);
  TGraphicControl label(&form);
  label.SetBounds(3, 4, 10, 10);
  label.SetParent(&panel);
  EXPECT_EQ(label.ClientToScreen({1, 1}), TPoint(114, 225));
  EXPECT_EQ(label.ScreenToClient({114, 225}), TPoint(1, 1));
  EXPECT_EQ(FindDragTarget({114, 225}, false), nullptr);  // the form is not shown
}

}  // namespace
