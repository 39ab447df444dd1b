/*
 * Checks how the renamer's settings are loaded from and saved to VEP.ini. The tests write an ini
 * file by hand or through SaveSettings, load it with LoadSettings and compare the fields, so a
 * saved value is judged by what a later load makes of it. The two functions differ on failure:
 * loading falls back to defaults without throwing, while saving throws.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/fmainvep/renamer.h"
#include "platform/files.h"
#include "tests/app/apptest.h"

using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;
using renamer::Settings;

TEST(RenamerSettings, FirstStartGivesDefaults) {
  for (bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "a folder named VEP.ini" : "no VEP.ini");
    ScratchDir dir("ini");
    if (unreadable) {
      // A folder under the ini's name exists but cannot be read as a file.
      ASSERT_TRUE(ForceDirectories(dir / "VEP.ini"));
    }
    Settings s;
    // Values other than the defaults go in first, to prove that loading resets the fields and does
    // not merely leave them alone.
    s.Header = "changed";
    s.Mode = 3;
    ASSERT_NO_THROW(renamer::LoadSettings(dir / "VEP.ini", s));
    EXPECT_EQ(s.Source, GetHomeDir());
    EXPECT_EQ(s.Destination, "");
    EXPECT_EQ(s.Header, "DSC");
    EXPECT_TRUE(s.History.empty());
    EXPECT_EQ(s.Mode, 1);
    EXPECT_TRUE(s.Recurse);
    EXPECT_FALSE(s.DateErr || s.ToRename || s.Orientation || s.FileDateIfNoExif);
    EXPECT_EQ(s.FilterName, "*.*");
    EXPECT_EQ(s.FilterExt, ".jpg;.jpeg;");
    EXPECT_TRUE(s.CorrectDateTime);
    EXPECT_TRUE(s.AutoRotate);
    EXPECT_EQ(s.NameFormat, 0);
  }
}

TEST(RenamerSettings, ReadsModesAndBooleans) {
  // Modes 1 to 3 are accepted; a number outside that range and a non-number both become 1.
  const struct { const char* mode; int expected; } kModes[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"7", 1}, {"x", 1}};
  for (const auto& c : kModes) {
    SCOPED_TRACE(c.mode);
    ScratchDir dir("inimode");
    // The Mode key occurs twice with different meanings: under [All] it fills Mode, under [Rename]
    // it fills NameFormat.
    writeFile(dir / "VEP.ini", std::string("[All]\nMode=") + c.mode +
                                   "\n[Scan]\nRecurse=abc\nDateErr=5\n[Rename]\nMode=2\nAutoRotate=0\n");
    Settings s;
    renamer::LoadSettings(dir / "VEP.ini", s);
    EXPECT_EQ(s.Mode, c.expected);
    EXPECT_TRUE(s.Recurse) << "a non-number reads as the default";
    EXPECT_TRUE(s.DateErr) << "any non-zero number is true";
    EXPECT_FALSE(s.AutoRotate);
    EXPECT_EQ(s.NameFormat, 2);
  }
}

TEST(RenamerSettings, SaveKeepsForeignKeysAndTenHistoryItems) {
  ScratchDir dir("inisave");
  const std::string ini = dir / "VEP.ini";
  writeFile(ini, "[All]\nin_src=/old/\nmine=kept\n[Other]\nx=1\n");
  Settings s;
  renamer::LoadSettings(ini, s);
  // Two more than are stored. Keys count from 0, so the last one written is in_src_9, and the
  // items at 10 and 11 are dropped from the end.
  for (int i = 0; i < 12; ++i) s.History.push_back("/photos/" + std::to_string(i) + "/");
  s.Source = "/photos/new/";
  s.Destination = "/out/";
  s.Header = "IMG";
  s.Mode = 2;
  s.DateErr = true;
  s.FilterExt = ".jpg";
  s.NameFormat = 1;
  s.FilterCam = "nikon*";  // never stored
  renamer::SaveSettings(ini, s);

  const std::string text = readFile(ini);
  // Saving updates the existing file, so keys and sections it does not know survive.
  EXPECT_NE(text.find("mine=kept"), std::string::npos);
  EXPECT_NE(text.find("[Other]"), std::string::npos);
  EXPECT_NE(text.find("in_src_9=/photos/9/"), std::string::npos);
  EXPECT_EQ(text.find("in_src_10"), std::string::npos);
  EXPECT_EQ(text.find("nikon"), std::string::npos);
  EXPECT_NE(text.find("DateErr=1"), std::string::npos);
  EXPECT_NE(text.find("Recurse=1"), std::string::npos);

  Settings back;
  renamer::LoadSettings(ini, back);
  EXPECT_EQ(back.Source, "/photos/new/");
  EXPECT_EQ(back.Destination, "/out/");
  EXPECT_EQ(back.Header, "IMG");
  EXPECT_EQ(back.Mode, 2);
  EXPECT_TRUE(back.DateErr);
  EXPECT_EQ(back.FilterExt, ".jpg");
  EXPECT_EQ(back.NameFormat, 1);
  ASSERT_EQ(back.History.size(), 10u);
  EXPECT_EQ(back.History.front(), "/photos/0/");
  EXPECT_EQ(back.History.back(), "/photos/9/");
}

TEST(RenamerSettings, NoCheckedModeWritesNoModeKey) {
  ScratchDir dir("ininomode");
  writeFile(dir / "VEP.ini", "[All]\nMode=3\n");
  Settings s;
  // Mode 0 stands for no choice. Nothing is written for it, so the 3 already in the file comes
  // back on loading.
  s.Mode = 0;
  renamer::SaveSettings(dir / "VEP.ini", s);
  Settings back;
  renamer::LoadSettings(dir / "VEP.ini", back);
  EXPECT_EQ(back.Mode, 3);
}

TEST(RenamerSettings, AFailedSaveIsReported) {
  ScratchDir dir("inifail");
  ASSERT_TRUE(ForceDirectories(dir / "VEP.ini"));  // nothing can be written under that name
  Settings s;
  EXPECT_THROW(renamer::SaveSettings(dir / "VEP.ini", s), Exception);
}
