// The main window as the program builds it, shown on the offscreen platform and seen and used only
// through the toolkit: each page is grabbed from the real widget tree, and every control of the
// window's table must be painted there and be reached by a click that the toolkit itself delivers
// to the widget under the point. (Pictures rendered by the layer and messages sent through it
// would pass for a page that the toolkit never shows.)
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/fmainVEP.h"
#include "platform/dialogs.h"
#include "platform/toolkitinput.h"
#include "tests/app/apptest.h"

using apptest::ScratchDir;
using apptest::writeFile;

namespace {

// How a click shows that it reached its control.
enum class Reach {
  Click,   // its click handler runs
  Toggle,  // a check box changes its check
  Choose,  // a radio button becomes checked
  Item,    // a radio group chooses the item under the point
  Type,    // it takes the focus, and keys typed into the window land in its text
  Focus,   // it takes the keyboard focus (read-only text, the list)
};

struct ControlRow {
  const char* name;
  const char* page;  // the page it sits on; nullptr: the window around the pages
  Reach reach;
};

// Every control of the window's table that is visible at start, page by page, in tab order.
constexpr ControlRow kControls[] = {
    {"Label1", "TabSheet1", Reach::Click},
    {"ComboBox_EditSrc", "TabSheet1", Reach::Type},
    {"RzRapidFireButton_ChooseSrc", "TabSheet1", Reach::Click},
    {"Label2", "TabSheet1", Reach::Click},
    {"Edit_dst", "TabSheet1", Reach::Type},  // enabled: the settings give mode 2
    {"RzRapidFireButton1", "TabSheet1", Reach::Click},
    {"RadioButton_Mode1", "TabSheet1", Reach::Choose},
    {"RadioButton_Mode2", "TabSheet1", Reach::Choose},
    {"RadioButton_Mode3", "TabSheet1", Reach::Choose},
    {"CheckBox_Recurse", "TabSheet1", Reach::Toggle},
    {"CheckBox_DateErr", "TabSheet1", Reach::Toggle},
    {"CheckBox_Orientation", "TabSheet1", Reach::Toggle},
    {"CheckBox_ToRename", "TabSheet1", Reach::Toggle},
    {"CheckBox_GetfiledateifnoExif", "TabSheet1", Reach::Toggle},
    {"CheckBox_CorrectDateTime", "TabSheet1", Reach::Toggle},
    {"CheckBox_AutoRotateDestination", "TabSheet1", Reach::Toggle},
    {"Label8", "TabSheet1", Reach::Click},
    {"Edit_FilterName", "TabSheet1", Reach::Type},
    {"Label9", "TabSheet1", Reach::Click},
    {"Edit_FilterExt", "TabSheet1", Reach::Type},
    {"Label10", "TabSheet1", Reach::Click},
    {"Edit_FilterCam", "TabSheet1", Reach::Type},
    {"Label11", "TabSheet1", Reach::Click},
    {"SpinEdit_Hour", "TabSheet1", Reach::Type},
    {"Label12", "TabSheet1", Reach::Click},
    {"SpinEdit_Minute", "TabSheet1", Reach::Type},
    {"Label7", "TabSheet1", Reach::Click},
    {"Edit_HDR", "TabSheet1", Reach::Type},
    {"RadioGroup_Mode", "TabSheet1", Reach::Item},
    {"RzBitBtn3", "TabSheet1", Reach::Click},
    {"Edit2", "TabSheet2", Reach::Type},
    {"Button1", "TabSheet2", Reach::Click},
    {"Memo2", "TabSheet2", Reach::Type},
    {"Memo1", "TabSheet2", Reach::Type},
    {"Label3", "About", Reach::Click},
    {"RzURLLabel2", "About", Reach::Click},
    {"RzPanel2", nullptr, Reach::Click},
    {"ListView1", nullptr, Reach::Focus},
    {"RzRapidFireButton_CheckUncheck", nullptr, Reach::Click},
    {"RzRapidFireButton_FilterCheck", nullptr, Reach::Click},
    {"RzBitBtn2", nullptr, Reach::Click},
    {"Label_Count", nullptr, Reach::Click},
    {"RzPanel1", nullptr, Reach::Click},
    {"RichEditLog", nullptr, Reach::Focus},
    {"RzRapidFireButton_ClearLog", nullptr, Reach::Click},
};

// The control's rectangle in the form's client area.
TRect placeOf(TControl* c, TCustomForm* form) {
  const TPoint o = c->ClientToScreen({0, 0});
  const TPoint f = form->ClientOrigin();
  return {o.X - f.X, o.Y - f.Y, o.X - f.X + c->Width(), o.Y - f.Y + c->Height()};
}

// Pixels of the rectangle that differ from the background colour.
int paintedPixels(TBitmap& shot, const TRect& r, TColorRef background) {
  int n = 0;
  for (int y = std::max(0, r.Top); y < std::min(shot.Height(), r.Bottom); ++y)
    for (int x = std::max(0, r.Left); x < std::min(shot.Width(), r.Right); ++x)
      if ((shot.GetPixelColor(x, y) & 0xFFFFFF) != background) ++n;
  return n;
}

class MainWindowThroughToolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cwd.entered());
    // An empty source, so that the real scan handler runs over nothing; mode 2 enables the destination.
    writeFile(dir / "src/readme.txt", "no pictures");
    writeFile(dir / "VEP.ini", "[All]\nin_src=" + dir / "src/" + "\nin_dst=" + dir / "out/" + "\nMode=2\n");
    vep::testing::FolderHook = [](const std::string&, std::string&) { return false; };
    ShellOpenHook = [this](const std::string& target) {
      opened.push_back(target);
      return true;
    };
  }
  void TearDown() override {
    FreeRenamerForms();
    vep::testing::FolderHook = nullptr;
    ShellOpenHook = nullptr;
  }

  ScratchDir dir{"toolkit-window"};
  apptest::CurrentDir cwd{dir.path()};
  std::vector<std::string> opened;
};

}  // namespace

TEST_F(MainWindowThroughToolkit, EveryControlIsPaintedAndReachedByTheMouse) {
  CreateRenamerForms();  // as the program starts
  ASSERT_NE(Form1, nullptr);
  TForm1& f = *Form1;
  f.Show();
  Application->ProcessMessages();

  // Every visible control of the window and of its pages has its row.
  std::set<std::string> rows;
  for (const ControlRow& row : kControls) rows.insert(row.name);
  for (TWinControl* parent : {static_cast<TWinControl*>(&f), static_cast<TWinControl*>(f.TabSheet1),
                              static_cast<TWinControl*>(f.TabSheet2), static_cast<TWinControl*>(f.About)})
    for (int i = 0; i < parent->ControlCount(); ++i) {
      TControl* c = parent->Controls(i);
      if (c->Visible() && c != f.RzPageControl1 && !dynamic_cast<TRzTabSheet*>(c)) {
        EXPECT_TRUE(rows.count(c->Name())) << c->Name() << " has no row";
      }
    }

  // Click handlers count, and still do their own work (the scan of the empty source among them).
  std::map<TControl*, int> clicks;
  for (const ControlRow& row : kControls) {
    auto* c = dynamic_cast<TControl*>(f.FindComponent(row.name));
    ASSERT_NE(c, nullptr) << row.name;
    if (row.reach != Reach::Click) continue;
    TNotifyEvent own = c->OnClick;
    c->OnClick = [&clicks, c, own](TObject* sender) {
      ++clicks[c];
      if (own) own(sender);
    };
  }

  TBitmap shot;
  const char* shownPage = "";
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    const char* page = row.page ? row.page : "TabSheet1";
    if (std::string(page) != shownPage) {
      // The page is chosen by a click on its tab, then the window is grabbed as the toolkit shows it.
      auto* sheet = dynamic_cast<TRzTabSheet*>(f.FindComponent(page));
      ASSERT_NE(sheet, nullptr);
      const TRect tab = f.RzPageControl1->TabRect(sheet->VisibleTabIndex());
      vep::testing::clickThroughToolkit(f.RzPageControl1, (tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2);
      ASSERT_EQ(f.RzPageControl1->ActivePage(), sheet) << "a click on the tab of " << page;
      Application->ProcessMessages();
      vep::testing::grabWindow(&f, shot);
      ASSERT_EQ(shot.Width(), f.Width());
      shownPage = page;
      // The page is painted over its whole area, not left to its background.
      EXPECT_GT(paintedPixels(shot, placeOf(sheet, &f), ColorToRGB(sheet->Color())), 200);
    }
    auto* c = dynamic_cast<TControl*>(f.FindComponent(row.name));
    ASSERT_TRUE(c->Visible());
    const TRect r = placeOf(c, &f);
    const TColorRef background = ColorToRGB(c->Parent()->Color());
    EXPECT_GT(paintedPixels(shot, r, background), 0) << "only the background where the control stands";

    const int x = c->Width() / 2, y = c->Height() / 2;
    switch (row.reach) {
      case Reach::Click:
        vep::testing::clickThroughToolkit(c, x, y);
        EXPECT_EQ(clicks[c], 1);
        break;
      case Reach::Toggle: {
        auto* box = static_cast<TCheckBox*>(c);
        const bool was = box->Checked();
        vep::testing::clickThroughToolkit(c, x, y);
        EXPECT_NE(box->Checked(), was);
        break;
      }
      case Reach::Choose: {
        auto* radio = static_cast<TRadioButton*>(c);
        (radio == f.RadioButton_Mode1 ? f.RadioButton_Mode2 : f.RadioButton_Mode1)->SetChecked(true);
        vep::testing::clickThroughToolkit(c, x, y);
        EXPECT_TRUE(radio->Checked());
        break;
      }
      case Reach::Item: {
        auto* group = static_cast<TRadioGroup*>(c);
        group->SetItemIndex(0);
        // Below its caption the group shares its height among its three items: the middle one stands
        // a little below the centre.
        vep::testing::clickThroughToolkit(c, x, c->Height() * 3 / 5);
        EXPECT_EQ(group->ItemIndex(), 1);
        break;
      }
      case Reach::Type: {
        auto* w = static_cast<TWinControl*>(c);
        const std::string before = w->GetText();
        vep::testing::clickThroughToolkit(c, x, y);
        EXPECT_TRUE(w->Focused());
        vep::testing::typeThroughToolkit(&f, "7");
        EXPECT_NE(w->GetText(), before);
        EXPECT_NE(w->GetText().find('7'), std::string::npos) << w->GetText();
        break;
      }
      case Reach::Focus:
        vep::testing::clickThroughToolkit(c, x, y);
        EXPECT_TRUE(static_cast<TWinControl*>(c)->Focused());
        break;
    }
    if (c == f.RzBitBtn3) {
      EXPECT_GT(f.RichEditLog->Lines()->Count(), 0) << "the scan handler ran and logged";
    }
  }
  EXPECT_EQ(opened.size(), 1u) << "the link label opens its address";
}

namespace {
std::string text(const TRect& r) {
  return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", " +
         std::to_string(r.Bottom) + ")";
}

// Where every control of the window stands in its parent, the pages' controls included.
std::map<std::string, TRect> layoutOf(TForm1& f) {
  std::map<std::string, TRect> out;
  for (int i = 0; i < f.ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(f.Components(i))) out[c->Name()] = c->BoundsRect();
  return out;
}
}  // namespace

// The window resized from outside, as a tool or a window system without a window manager does it,
// which pays no heed to the window's smallest size: the window never lays its controls out below
// 870 x 570 (its client area 854 x 532), is given that size back, and after any sequence of sizes
// stands as a window started at the last size.
TEST_F(MainWindowThroughToolkit, LayoutFollowsTheSizeAloneAndNeverGoesBelowTheMinimum) {
  CreateRenamerForms();
  TForm1& f = *Form1;
  f.Show();
  Application->ProcessMessages();
  const struct {
    int width, height, wantWidth, wantHeight;
  } kSteps[] = {
      {600, 400, 854, 532}, {1280, 900, 1280, 900}, {300, 2000, 854, 2000},
      {870, 100, 870, 532}, {1000, 700, 1000, 700},
  };
  TBitmap shot;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(std::to_string(step.width) + " x " + std::to_string(step.height));
    vep::testing::resizeThroughToolkit(&f, step.width, step.height);
    Application->ProcessMessages();
    EXPECT_EQ(f.ClientWidth(), step.wantWidth);
    EXPECT_EQ(f.ClientHeight(), step.wantHeight);
    vep::testing::grabWindow(&f, shot);
    EXPECT_EQ(shot.Width(), step.wantWidth) << "the window is given its size back";
    EXPECT_EQ(shot.Height(), step.wantHeight);

    TForm1 fresh(nullptr);
    fresh.Show();
    vep::testing::resizeThroughToolkit(&fresh, step.wantWidth, step.wantHeight);
    Application->ProcessMessages();
    ASSERT_EQ(fresh.ClientWidth(), step.wantWidth);
    const std::map<std::string, TRect> want = layoutOf(fresh), got = layoutOf(f);
    for (const auto& [name, rect] : want) {
      SCOPED_TRACE(name);
      EXPECT_EQ(got.at(name), rect) << text(got.at(name)) << " where a fresh window has " << text(rect);
    }
    // The action row keeps to its place between the list and the log's caption.
    EXPECT_GE(f.RzBitBtn2->Top(), f.ListView1->Top() + f.ListView1->Height());
    EXPECT_LE(f.RzBitBtn2->Top() + f.RzBitBtn2->Height(), f.RzPanel1->Top());
    EXPECT_EQ(f.Label_Count->Width(), 224);
    fresh.Hide();
  }
}

// No caption or label of the main window or of the corrected-date dialog is cut at the sizes their
// tables give: every text a control shows, as laid out in the fonts this machine has, lies within the
// room the control gives it.
TEST_F(MainWindowThroughToolkit, NoCaptionOrLabelIsCut) {
  CreateRenamerForms();
  TForm1& f = *Form1;
  f.Show();
  Application->ProcessMessages();
  // What the dialog shows for a row: a camera's file name and a date.
  formDateVEP->LabelFn->SetCaption("DSC_0012.JPG");
  formDateVEP->LabelOldDT->SetCaption("26/10/2009 14:30:05");
  std::map<std::string, int> texts;
  for (TCustomForm* form : {static_cast<TCustomForm*>(&f), static_cast<TCustomForm*>(formDateVEP)})
    for (int i = 0; i < form->ComponentCount(); ++i) {
      auto* c = dynamic_cast<TControl*>(form->Components(i));
      if (!c || !c->Visible()) continue;
      for (const vep::testing::ShownText& t : vep::testing::shownTexts(c)) {
        ++texts[c->Name()];
        EXPECT_TRUE(t.fits()) << form->Name() << "." << c->Name() << ": \"" << t.text << "\" takes " << text(t.box)
                              << " of " << text(t.room);
      }
    }
  // The check sees the texts: the captions of labels, buttons, check boxes, the radio group's caption
  // and items, the panels and the page control's tabs.
  for (const char* name : {"Label11", "Label2", "CheckBox_AutoRotateDestination", "RadioButton_Mode2", "RzBitBtn3",
                           "RzPanel1", "Button1", "Label6", "RzBitBtn2"})
    EXPECT_GE(texts[name], 1) << name;
  EXPECT_EQ(texts["RadioGroup_Mode"], 4);
  EXPECT_GE(texts["RzPageControl1"], 3);
}
