#pragma once
// Message boxes, the folder chooser, opening files with the desktop, the clipboard and files
// dropped on a window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = EnumSet<TMsgDlgBtn>;

// Shows a message box and answers the modal result of the button pressed (mrOk ...).
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
void ShowMessage(const std::string& Msg);

// Lets the user pick a folder, starting at Directory; true and Directory set when chosen.
bool SelectDirectory(const std::string& Caption, const std::string& Root, std::string& Directory);

// Opens a file, folder or address with the desktop's default opener. Returns a value above
// 32 on success (as ShellExecute does) and 2 (file not found) otherwise.
int ShellExecuteOpen(const std::string& Target);
// Hook for tests: when set, receives the targets instead of the desktop opener.
extern std::function<bool(const std::string& Target)> ShellOpenHook;

// The clipboard: text, and custom formats registered by name.
using TClipboardFormat = uint32_t;
constexpr TClipboardFormat CF_TEXT = 1, CF_UNICODETEXT = 13;
TClipboardFormat RegisterClipboardFormat(const std::string& Name);
class TClipboard {
 public:
  std::string AsText() const;
  void SetAsText(const std::string& v);
  bool HasFormat(TClipboardFormat Format) const;
  void SetData(TClipboardFormat Format, const std::vector<uint8_t>& Data);
  std::vector<uint8_t> GetData(TClipboardFormat Format) const;
  void Clear();
};
TClipboard* Clipboard();

// Files dropped on a window that accepts them arrive as WM_DROPFILES with WParam = an HDROP.
// The handler reads the full paths and releases the handle with DragFinish.
struct DropFilesList;
using HDROP = DropFilesList*;
constexpr uint32_t kDragQueryCount = 0xFFFFFFFFu;
// Index kDragQueryCount answers the number of paths; otherwise copies path Index into Path,
// cut to MaxChars characters when MaxChars > 0, and answers its full length (0 when absent).
uint32_t DragQueryFile(HDROP Drop, uint32_t Index, std::string& Path, uint32_t MaxChars = 0);
void DragFinish(HDROP Drop);
void DragAcceptFiles(TWinControl* Control, bool Accept);

namespace vep::testing {
// When set, message boxes (MessageDlg, ShowMessage, the application's exception box) call it
// instead of showing a window, and MessageDlg answers what it returns. On the offscreen
// platform, with no hook, boxes are written to stderr and answer their first button, so no
// test can hang on a box nobody sees.
extern std::function<int(const std::string& Text, TMsgDlgType Type)> MessageHook;
// When set, SelectDirectory calls it instead of the folder chooser.
extern std::function<bool(const std::string& Caption, std::string& Directory)> FolderHook;
// Drops paths on a window as the desktop would (WM_DROPFILES when it accepts files).
void dropFiles(TWinControl* Target, const std::vector<std::string>& Paths);
}  // namespace vep::testing
