// The main window's side of the renamer: controls to settings and back, the list and log mirrored
// from the model, and the command handlers.
#include <chrono>
#include <string>
#include <thread>

#include "app/X95.h"
#include "app/fmainVEP.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/windows.h"

namespace {
constexpr int kSubItemCount = 7;
}

// No exception may travel back into the toolkit's event loop: it is shown as the class library shows it.
template <class F>
void TForm1::guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Application->HandleException(this, e);
  }
}

void TForm1::bindModel() {
  model_.LogSink = [this](const renamer::LogRecord& r) { appendLog(r); };
  model_.EditorFactory = renamer::NewJpegEditor;
  // The model pumps messages after every file and every log line: on a fast disk many thousand times a
  // second, and each pump polls the display connection and runs a pass of the event loop. Input and
  // painting are served as well by a pump every two milliseconds, so pumps that follow the last one
  // more closely are let go; a pump after slower work always runs.
  model_.ProcessMessages = [last = std::chrono::steady_clock::time_point{}]() mutable {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(2)) return;
    Application->ProcessMessages();
    last = std::chrono::steady_clock::now();
  };
  // A wait for another program (its repair of a killed run), and this program's own repair, run beside the
  // event loop, so that the window shows what it waits for, paints and stays served; the working thread
  // wakes the loop through Synchronize when it is done, so that nothing polls meanwhile.
  model_.WaitServed = [](const std::function<void()>& work) {
    bool done = false;
    std::thread working([&] {
      work();
      Synchronize([&] { done = true; });
    });
    while (!done) Application->HandleMessage();
    working.join();
  };
  model_.ReadShift = [this](int& hours, int& minutes) {
    hours = SpinEdit_Hour->Value();
    minutes = SpinEdit_Minute->Value();
  };
  renamer::Model::Observer& v = model_.View;
  v.ListCleared = [this] {
    mirroring_ = true;
    ListView1->Items()->Clear();
    mirroring_ = false;
  };
  v.RowAdded = [this](int row) {
    if (row < 0 || row >= int(model_.Rows().size())) return;
    mirroring_ = true;
    ShowRowIn(*ListView1->Items(), nullptr, model_.Rows()[size_t(row)]);
    mirroring_ = false;
  };
  v.RowChanged = [this](int row) { showRow(row); };
  v.RowDeleted = [this](int row) {
    mirroring_ = true;
    if (row < ListView1->Items()->Count()) ListView1->Items()->Delete(row);
    mirroring_ = false;
  };
  v.CounterChanged = [this](const std::string& text) { Label_Count->SetCaption(text); };
  v.HistoryChanged = [this] {
    const std::string text = ComboBox_EditSrc->GetText();
    ComboBox_EditSrc->Items()->Clear();
    for (const std::string& item : model_.Config.History) ComboBox_EditSrc->Items()->Add(item);
    ComboBox_EditSrc->SetText(text);
  };
  v.BusyChanged = [this](bool busy) { setBusy(busy); };
  v.Cursor = [](bool busy) { Screen->SetCursor(busy ? crHourGlass : crDefault); };
  v.FolderLabel = [this](const std::string& text, bool visible) {
    LabelLog->SetCaption(text);
    LabelLog->SetVisible(visible);
  };
  v.Progress = [this](int position, int max, bool visible) {
    ProgressBar1->SetMax(max);
    ProgressBar1->SetPosition(position);
    ProgressBar1->SetVisible(visible);
  };
}

void TForm1::showRow(int Row) {
  if (Row < 0 || Row >= int(model_.Rows().size()) || Row >= ListView1->Items()->Count()) return;
  mirroring_ = true;
  ShowRowIn(*ListView1->Items(), ListView1->Items()->Item(Row), model_.Rows()[size_t(Row)]);
  mirroring_ = false;
}

TListItem* TForm1::ShowRowIn(TListItems& Items, TListItem* Item, const renamer::PhotoRow& Row) {
  // The row's texts and check mark reach the list's widget together, once.
  Items.BeginUpdate();
  struct End {
    TListItems& items;
    ~End() { items.EndUpdate(); }
  } end{Items};
  const std::vector<std::string> cols = Row.Columns();
  if (!Item) {
    Item = Items.Add();
    for (int i = 0; i < kSubItemCount; ++i) Item->SubItems()->Add(cols[size_t(i) + 1]);
  } else {
    for (int i = 0; i < kSubItemCount; ++i) Item->SubItems()->Put(i, cols[size_t(i) + 1]);
  }
  Item->SetCaption(cols[0]);
  Item->SetChecked(Row.Checked);
  return Item;
}

void TForm1::setBusy(bool Busy) {
  // While a scan or a run works on the list, only the scan button (to stop a scan) stays usable.
  RzBitBtn2->SetEnabled(!Busy);
  RzRapidFireButton_CheckUncheck->SetEnabled(!Busy);
  RzRapidFireButton_FilterCheck->SetEnabled(!Busy);
  RzBitBtn3->SetEnabled(model_.Scanning() || !Busy);
}

void TForm1::appendLog(const renamer::LogRecord& Record) {
  RichEditLog->SelAttributes()->SetColor(Record.Colour);
  RichEditLog->Lines()->Add(Record.Line());
  RichEditLog->Perform(EM_SCROLL, SB_LINEDOWN);
  RichEditLog->Perform(EM_SCROLL, SB_LINEDOWN);
}

void TForm1::controlsToConfig() {
  renamer::Settings& s = model_.Config;
  s.Source = ComboBox_EditSrc->GetText();
  s.History.clear();
  for (int i = 0; i < ComboBox_EditSrc->Items()->Count(); ++i) s.History.push_back(ComboBox_EditSrc->Items()->Get(i));
  s.Destination = Edit_dst->GetText();
  s.Header = Edit_HDR->GetText();
  s.Mode = RadioButton_Mode1->Checked() ? 1 : RadioButton_Mode2->Checked() ? 2 : RadioButton_Mode3->Checked() ? 3 : 0;
  s.Recurse = CheckBox_Recurse->Checked();
  s.DateErr = CheckBox_DateErr->Checked();
  s.ToRename = CheckBox_ToRename->Checked();
  s.Orientation = CheckBox_Orientation->Checked();
  s.FileDateIfNoExif = CheckBox_GetfiledateifnoExif->Checked();
  s.FilterName = Edit_FilterName->GetText();
  s.FilterExt = Edit_FilterExt->GetText();
  s.FilterCam = Edit_FilterCam->GetText();
  s.HourShift = SpinEdit_Hour->Value();
  s.MinuteShift = SpinEdit_Minute->Value();
  s.CorrectDateTime = CheckBox_CorrectDateTime->Checked();
  s.AutoRotate = CheckBox_AutoRotateDestination->Checked();
  s.NameFormat = RadioGroup_Mode->ItemIndex();
}

void TForm1::configToControls() {
  const renamer::Settings& s = model_.Config;
  ComboBox_EditSrc->SetText(s.Source);
  Edit_dst->SetText(s.Destination);
  Edit_HDR->SetText(s.Header);
  for (const std::string& item : s.History) ComboBox_EditSrc->Items()->Add(item);
  ComboBox_EditSrc->SetText(s.Source);
  TRadioButton* mode = s.Mode == 3 ? RadioButton_Mode3 : s.Mode == 2 ? RadioButton_Mode2 : RadioButton_Mode1;
  mode->SetChecked(true);
  // The matching click handler enables or disables the destination, whether or not the check changed.
  if (mode == RadioButton_Mode3) RadioButton_Mode3Click(mode);
  else if (mode == RadioButton_Mode2) RadioButton_Mode2Click(mode);
  else RadioButton_Mode1Click(mode);
  CheckBox_Recurse->SetChecked(s.Recurse);
  CheckBox_DateErr->SetChecked(s.DateErr);
  CheckBox_ToRename->SetChecked(s.ToRename);
  CheckBox_Orientation->SetChecked(s.Orientation);
  CheckBox_GetfiledateifnoExif->SetChecked(s.FileDateIfNoExif);
  Edit_FilterName->SetText(s.FilterName);
  Edit_FilterExt->SetText(s.FilterExt);
  CheckBox_CorrectDateTime->SetChecked(s.CorrectDateTime);
  CheckBox_AutoRotateDestination->SetChecked(s.AutoRotate);
  RadioGroup_Mode->SetItemIndex(s.NameFormat);
}

bool TForm1::LoadSettings() {
  renamer::LoadSettings(SettingsFile, model_.Config);
  configToControls();
  return true;
}

bool TForm1::SaveSettings() {
  controlsToConfig();
  renamer::SaveSettings(SettingsFile, model_.Config);
  return true;
}

void TForm1::RzBitBtn3Click(TObject*) {
  guarded([this] {
    if (model_.Busy() && !model_.Scanning()) return;
    if (model_.Scanning()) {  // the second press stops the scan
      model_.ScanWithConfig();
      return;
    }
    controlsToConfig();
    model_.ScanWithConfig();
  });
}

void TForm1::RzBitBtn2Click(TObject*) {
  // The options a busy scan or run works with stay as they were when it started.
  if (model_.Busy()) return;
  guarded([this] {
    controlsToConfig();
    model_.RenameCheckedFiles();
  });
}

void TForm1::RzRapidFireButton_ClearLogClick(TObject*) { RichEditLog->Clear(); }

void TForm1::RzRapidFireButton_CheckUncheckClick(TObject*) { model_.CheckUncheckAll(); }

void TForm1::RzRapidFireButton_FilterCheckClick(TObject*) { model_.RemoveUnchecked(); }

namespace {
void chooseFolder(const char* caption, std::string current, const std::function<void(const std::string&)>& set) {
  if (!DirectoryExists(current)) current.clear();
  if (SelectDirectory(caption, "", current)) set(AddBackslash(current));
}
}  // namespace

void TForm1::RzRapidFireButton_ChooseSrcClick(TObject*) {
  chooseFolder("Select source photo directory :", ComboBox_EditSrc->GetText(),
               [this](const std::string& dir) { ComboBox_EditSrc->SetText(dir); });
}

void TForm1::RzRapidFireButton1Click(TObject*) {
  chooseFolder("Select destination photo directory :", Edit_dst->GetText(),
               [this](const std::string& dir) { Edit_dst->SetText(dir); });
}

void TForm1::PopupMenu_PicPopup(TObject*) {
  const renamer::PopupState p = model_.PopupFor(ListView1->ItemIndex());
  OpenExplorerin1->SetCaption(p.OpenFolderCaption);
  Openpicture1->SetCaption(p.OpenPictureCaption);
  OpenExplorerin1->Enabled = p.OpenFolderEnabled;
  Openpicture1->Enabled = p.OpenPictureEnabled;
  Rotateleft1->Enabled = Rotateright1->Enabled = ResetsourceorientationtoNormal1->Enabled = p.RotateEnabled;
  SetDate1->Enabled = p.SetDateEnabled;
}

void TForm1::OpenExplorerin1Click(TObject*) {
  if (model_.Busy()) return;
  const int row = ListView1->ItemIndex();
  ShellExecuteOpen(row >= 0 && row < int(model_.Rows().size()) ? model_.Rows()[size_t(row)].Dir : std::string());
}

void TForm1::Openpicture1Click(TObject*) {
  if (model_.Busy()) return;
  TListItem* item = ListView1->Selected();
  if (item) ShellExecuteOpen(ItemFilePath(item));
}

void TForm1::rotateSelected(renamer::TransformCode Code) {
  guarded([this, Code] { model_.RotateSelected(ListView1->ItemIndex(), Code); });
}

void TForm1::Rotateleft1Click(TObject*) { rotateSelected(renamer::kRotate270); }
void TForm1::Rotateright1Click(TObject*) { rotateSelected(renamer::kRotate90); }
void TForm1::ResetsourceorientationtoNormal1Click(TObject*) { rotateSelected(renamer::kTransformNone); }

void TForm1::SetDate1Click(TObject*) {
  TformDateVEP* dialog = DateDialog ? DateDialog : formDateVEP;
  const int row = ListView1->ItemIndex();
  if (!dialog || model_.Busy() || row < 0 || row >= int(model_.Rows().size())) return;
  guarded([&] {
    const renamer::PhotoRow& r = model_.Rows()[size_t(row)];
    dialog->LabelFn->SetCaption(r.Name);
    dialog->LabelOldDT->SetCaption(r.CorrectedDate);
    // The pickers keep what they held when the dialog last closed; a click on the old date copies
    // the row's date into them.
    if (dialog->ShowModal() != mrOk) return;
    model_.Config.NameFormat = RadioGroup_Mode->ItemIndex();
    model_.Config.Header = Edit_HDR->GetText();
    model_.SetCorrectedDate(row, dialog->PickedDateTime());
  });
}

void TForm1::DebugLine(const std::string& Text) { Memo1->Lines()->Add(Text); }

void TForm1::Button1Click(TObject*) {
  guarded([this] {
    Memo1->Clear();
    Memo2->Clear();
    const renamer::DebugDump dump = renamer::DumpPictureMetadata(Edit2->GetText());
    Memo1->Lines()->BeginUpdate();
    for (const std::string& line : dump.Dump) DebugLine(line);
    Memo1->Lines()->EndUpdate();
    Memo2->Lines()->BeginUpdate();
    for (const std::string& line : dump.Trace) Memo2->Lines()->Add(line);
    Memo2->Lines()->EndUpdate();
  });
}

std::string TForm1::ItemFilePath(TListItem* Item) { return Item ? model_.ItemFilePath(Item->Index()) : std::string(); }

void TForm1::ListView1DblClick(TObject*) {
  const TPoint at = ListView1->ScreenToClient(GetCursorPos());
  const THitTests hit = ListView1->GetHitTestInfoAt(at.X, at.Y);
  const bool onRow = hit.Contains(htOnItem) || hit.Contains(htOnIcon) || hit.Contains(htOnLabel) ||
                     hit.Contains(htOnStateIcon);
  TListItem* item = ListView1->Selected();
  if (!onRow || !item) return;
  Edit2->SetText(ItemFilePath(item));
  ShellExecuteOpen(Edit2->GetText());
}

void TForm1::ListView1Editing(TObject*, TListItem*, bool& AllowEdit) { AllowEdit = false; }

void TForm1::ListView1ItemChecked(TObject*, TListItem* Item) {
  // Check marks the window sets itself (a row shown by the scan, the run or a command) are counted
  // by the model already. The user's own clicks are counted during a scan too: left out, the counter
  // would stay wrong once the scan ends.
  if (mirroring_ || !Item) return;
  model_.SetRowChecked(Item->Index(), Item->Checked());
}

void TForm1::UpdateCheckedCount() { Label_Count->SetCaption(model_.CounterText()); }
