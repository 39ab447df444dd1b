// The settings file "VEP.ini": sections All, History, Scan and Rename.
#include <algorithm>
#include <string>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/inifiles.h"

namespace renamer {

// Carries the settings between a Settings record and an ini file, the two functions using the same
// sections and keys, so a key renamed in one must be renamed in the other. Loading passes a
// default with each read and brings the mode, the name format and the history into the range the
// program uses. Saving changes the values in memory first and writes the file in one final step.
void LoadSettings(const std::string& FileName, Settings& S) {
  TMemIniFile ini(FileName);
  S.Source = ini.ReadString("All", "in_src", GetHomeDir());
  S.Destination = ini.ReadString("All", "in_dst", "");
  S.Header = ini.ReadString("All", "in_hdr", "DSC");
  // Emptied first, since the loop only appends: a second load would otherwise double the list.
  S.History.clear();
  for (int i = 0; i < kHistorySize; ++i) {
    std::string item = ini.ReadString("History", "in_src_" + IntToStr(i), "");
    // Blank entries are skipped and the rest close up: with only in_src_0 and in_src_2 filled, the
    // list holds two items.
    if (!item.empty()) S.History.push_back(item);
  }
  const std::string mode = ini.ReadString("All", "Mode", "1");
  // Text other than "2" or "3" gives mode 1, so "7" or "02" does too.
  S.Mode = mode == "3" ? 3 : mode == "2" ? 2 : 1;
  S.Recurse = ini.ReadBool("Scan", "Recurse", true);
  S.DateErr = ini.ReadBool("Scan", "DateErr", false);
  S.ToRename = ini.ReadBool("Scan", "ToRename", false);
  S.Orientation = ini.ReadBool("Scan", "Orientation", false);
  S.FileDateIfNoExif = ini.ReadBool("Scan", "Getfiledateifnoexif", false);
  S.FilterName = ini.ReadString("Scan", "Filter_name", "*.*");
  S.FilterExt = ini.ReadString("Scan", "Filter_ext", ".jpg;.jpeg;");
  S.CorrectDateTime = ini.ReadBool("Rename", "CorrectDatetime", true);
  S.AutoRotate = ini.ReadBool("Rename", "AutoRotate", true);
  // A radio group keeps its item index within its items, -1 meaning none.
  S.NameFormat = std::clamp(ini.ReadInteger("Rename", "Mode", 0), -1, 2);
}

void SaveSettings(const std::string& FileName, const Settings& S) {
  TMemIniFile ini(FileName);
  ini.WriteString("All", "in_src", S.Source);
  ini.WriteString("All", "in_dst", S.Destination);
  ini.WriteString("All", "in_hdr", S.Header);
  const int count = std::min(int(S.History.size()), kHistorySize);
  for (int i = 0; i < count; ++i) ini.WriteString("History", "in_src_" + IntToStr(i), S.History[size_t(i)]);
  // A mode outside 1 to 3 is not written.
  if (S.Mode >= 1 && S.Mode <= 3) ini.WriteString("All", "Mode", IntToStr(S.Mode));
  ini.WriteBool("Scan", "Recurse", S.Recurse);
  ini.WriteBool("Scan", "DateErr", S.DateErr);
  ini.WriteBool("Scan", "ToRename", S.ToRename);
  ini.WriteBool("Scan", "Orientation", S.Orientation);
  ini.WriteBool("Scan", "Getfiledateifnoexif", S.FileDateIfNoExif);
  ini.WriteString("Scan", "Filter_name", S.FilterName);
  ini.WriteString("Scan", "Filter_ext", S.FilterExt);
  ini.WriteBool("Rename", "CorrectDatetime", S.CorrectDateTime);
  ini.WriteBool("Rename", "AutoRotate", S.AutoRotate);
  ini.WriteInteger("Rename", "Mode", S.NameFormat);
  // TMemIniFile holds the writes in memory until this call.
  ini.UpdateFile();
}

}  // namespace renamer
