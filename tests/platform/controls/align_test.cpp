// Alignment and anchors of child controls.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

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

// Anchored bounds depend on the parent's size alone, not on the sizes it passed through: a child
// squeezed to nothing on the way, or centred by half of an odd step, comes back where a parent made
// at the final size would put it. Bounds the program sets on the way are kept from then on.
TEST(Align, AnchoredLayoutDependsOnTheSizeAlone) {
  const struct {
    const char* name;
    TAnchors anchors;
    TRect bounds;
  } kChildren[] = {
      {"stretched", {akLeft, akTop, akRight, akBottom}, {10, 50, 390, 250}},
      {"right", {akTop, akRight}, {350, 10, 380, 30}},
      {"bottom right", {akRight, akBottom}, {300, 260, 390, 290}},
      {"centred", {}, {180, 140, 220, 160}},
      {"wide", {akLeft, akRight, akBottom}, {10, 270, 300, 290}},
  };
  struct Host {
    TWinControl host{nullptr};
    std::vector<TControl*> children;
    explicit Host(const decltype(kChildren)& rows) {
      host.SetBounds(0, 0, 400, 300);
      for (const auto& row : rows) {
        children.push_back(child(&host, alNone, row.bounds));
        children.back()->SetAnchors(row.anchors);
      }
    }
  };
  const std::vector<TSize> kPath = {{100, 80}, {401, 301}, {0, 0}, {399, 299}, {520, 333}, {403, 297}};
  Host travelled(kChildren);
  for (const TSize& size : kPath) {
    travelled.host.SetBounds(0, 0, size.cx, size.cy);
    Host fresh(kChildren);
    fresh.host.SetBounds(0, 0, size.cx, size.cy);
    for (size_t i = 0; i < std::size(kChildren); ++i) {
      SCOPED_TRACE(std::string(kChildren[i].name) + " at " + std::to_string(size.cx) + " x " + std::to_string(size.cy));
      EXPECT_EQ(travelled.children[i]->BoundsRect(), fresh.children[i]->BoundsRect());
    }
  }
  // Placed by the program while the parent is small, the control keeps that distance to its edges.
  travelled.host.SetBounds(0, 0, 200, 100);
  TControl* right = travelled.children[1];
  right->SetBounds(150, 5, 30, 20);
  travelled.host.SetBounds(0, 0, 500, 350);
  EXPECT_EQ(right->BoundsRect(), TRect(450, 5, 480, 25));
}

// A form's constraints are window sizes: its client size stays within them less the frame, however
// it is asked for.
TEST(Align, FormsKeepTheirClientSizeWithinTheirConstraints) {
  TForm form(nullptr);
  form.Constraints = {400, 300, 1000, 0};
  const struct {
    int width, height, wantWidth, wantHeight;
  } kCases[] = {
      {600, 400, 600, 400},  {100, 100, 384, 262}, {383, 261, 384, 262},
      {2000, 5000, 984, 5000}, {-5, 0, 384, 262},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    form.SetBounds(10, 20, c.width, c.height);
    EXPECT_EQ(form.BoundsRect(), TRect(10, 20, 10 + c.wantWidth, 20 + c.wantHeight));
  }
  form.SetClientSize(50, 50);
  EXPECT_EQ(form.ClientWidth(), 384);
  // Docked in another control, a form has no frame and takes the room it is given.
  TWinControl site(nullptr);
  form.SetParent(&site);
  form.SetBounds(0, 0, 50, 50);
  EXPECT_EQ(form.Width(), 50);
  form.SetParent(nullptr);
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
