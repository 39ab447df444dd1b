#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "tests/app/apptest.h"

using apptest::exifFacts;
using apptest::LoggedModel;
using apptest::ScratchDir;
using apptest::writeFile;

namespace {
// Rows 1 and 3 of 4 checked (files with a date), 2 and 4 unchecked.
void fourRows(LoggedModel& t, const ScratchDir& dir) {
  for (const char* n : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}) writeFile(dir / n, "x");
  t.script({{"1.jpg", exifFacts("Canon", "EOS", "2009:10:26 14:30:05")},
            {"3.jpg", exifFacts("Canon", "EOS", "2009:10:26 14:30:07")}});
  t.model.Config.Source = dir.path();
  t.model.Config.NameFormat = 1;
  t.model.ScanWithConfig();
  t.log.clear();
}
std::vector<std::string> names(const renamer::Model& m) {
  std::vector<std::string> out;
  for (const auto& r : m.Rows()) out.push_back(r.Name);
  return out;
}
}  // namespace

TEST(RenamerList, SelectAllTogglesAndCounts) {
  ScratchDir dir("selall");
  LoggedModel t;
  fourRows(t, dir);
  EXPECT_EQ(t.model.CounterText(), "Checked/All = 2/4");
  t.model.CheckUncheckAll();
  EXPECT_EQ(t.model.CounterText(), "Checked/All = 0/4");
  t.model.CheckUncheckAll();
  EXPECT_EQ(t.model.CounterText(), "Checked/All = 4/4");
  EXPECT_EQ(t.texts(), (std::vector<std::string>(2, "Checking/unchecking all items")));
  // The user's own check box changes keep the counter, and repeating one changes nothing.
  t.model.SetRowChecked(1, false);
  t.model.SetRowChecked(1, false);
  EXPECT_EQ(t.model.CheckedCount(), 3);
  t.model.SetRowChecked(9, false);
  EXPECT_EQ(t.model.CheckedCount(), 3);
}

TEST(RenamerList, RemoveUncheckedKeepsCheckedRows) {
  ScratchDir dir("remove");
  LoggedModel t;
  fourRows(t, dir);
  std::vector<int> deleted;
  t.model.View.RowDeleted = [&](int row) { deleted.push_back(row); };
  t.model.RemoveUnchecked();
  EXPECT_EQ(names(t.model), (std::vector<std::string>{"1.jpg", "3.jpg"}));
  EXPECT_EQ(deleted, (std::vector<int>{3, 1}));
  EXPECT_EQ(t.model.CounterText(), "Checked/All = 2/2");
  EXPECT_EQ(t.texts(), std::vector<std::string>{"Removing checked items"});
}

// Each log line pumps messages, and a button pressed after a list command is run in that pump: it
// must find the list as the command leaves it. A rename pressed right after "Select all" renames the
// rows it checked; a scan pressed while unchecked rows are removed is refused until the removal ends,
// so that the removal never deletes the new scan's rows.
TEST(RenamerList, CommandsPressedDuringAListCommandSeeItsResult) {
  ScratchDir dir("reentry");
  LoggedModel t;
  fourRows(t, dir);
  t.model.CheckUncheckAll();  // all unchecked
  std::vector<int> checkedInPump;
  t.model.ProcessMessages = [&] { checkedInPump.push_back(t.model.CheckedCount()); };
  t.model.CheckUncheckAll();
  EXPECT_EQ(checkedInPump, std::vector<int>{4});

  t.model.SetRowChecked(1, false);
  t.model.SetRowChecked(3, false);
  std::vector<bool> busy;
  t.model.View.BusyChanged = [&](bool b) { busy.push_back(b); };
  int pumps = 0;
  t.model.ProcessMessages = [&] {
    ++pumps;
    EXPECT_TRUE(t.model.Busy());
    t.model.ScanWithConfig();
  };
  t.model.RemoveUnchecked();
  EXPECT_EQ(pumps, 3);  // the log line and the two deletions
  EXPECT_EQ(names(t.model), (std::vector<std::string>{"1.jpg", "3.jpg"}));
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_FALSE(t.model.Busy());
}

TEST(RenamerList, PopupPathsAndDrops) {
  ScratchDir dir("popup");
  LoggedModel t;
  fourRows(t, dir);
  const renamer::PopupState none = t.model.PopupFor(-1);
  EXPECT_EQ(none.OpenFolderCaption, "Open Explorer");
  EXPECT_EQ(none.OpenPictureCaption, "Open picture");
  EXPECT_FALSE(none.OpenPictureEnabled || none.RotateEnabled || none.SetDateEnabled);
  const renamer::PopupState one = t.model.PopupFor(1);
  EXPECT_EQ(one.OpenFolderCaption, "Open Explorer in " + dir.path());
  EXPECT_EQ(one.OpenPictureCaption, "Open source picture 2.jpg");
  EXPECT_TRUE(one.OpenPictureEnabled && one.RotateEnabled && one.SetDateEnabled);
  EXPECT_EQ(t.model.ItemFilePath(1), dir / "2.jpg");
  EXPECT_EQ(t.model.ItemFilePath(-1), "");

  // A dropped file gives its folder, a dropped folder itself with a delimiter; only the first path counts,
  // and a long path arrives whole.
  const std::string longDir = dir / (std::string(200, 'd') + "/" + std::string(100, 'e'));
  writeFile(longDir + "/a.jpg", "x");
  const struct { std::vector<std::string> paths; std::string source; } kDrops[] = {
      {{dir / "1.jpg"}, dir / ""},
      {{dir / "1.jpg", dir / "other"}, dir / ""},
      {{longDir}, longDir + "/"},
      {{longDir + "/a.jpg"}, longDir},
  };
  for (const auto& c : kDrops) {
    SCOPED_TRACE(c.paths.front());
    EXPECT_TRUE(t.model.DroppedPaths(c.paths));
    std::string expected = c.source;
    if (c.paths.front() == dir / "1.jpg") expected.pop_back();  // a file's folder comes without the delimiter
    EXPECT_EQ(t.model.Config.Source, expected);
  }
  EXPECT_FALSE(t.model.DroppedPaths({}));
}

TEST(RenamerLog, LinesCarryTimeAndColour) {
  LoggedModel t;
  t.model.LogError(" --> Error while renaming !");
  t.model.LogLine("next", renamer::kLogInfo);
  t.model.LogBlankLine();
  ASSERT_EQ(t.log.size(), 3u);
  EXPECT_EQ(t.log[0].Line(), "12/12/2026 09:05:07  --> Error while renaming !");
  EXPECT_EQ(t.log[0].Colour, RGB(255, 0, 0));
  EXPECT_EQ(t.log[1].Colour, clBlack);
  EXPECT_EQ(t.log[2].Line(), "");
  // A failing log window never fails the caller.
  t.model.LogSink = [](const renamer::LogRecord&) { throw std::runtime_error("window gone"); };
  EXPECT_NO_THROW(t.model.LogLine("x", clBlack));
}
