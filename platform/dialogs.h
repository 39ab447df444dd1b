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
// 32 on success (as ShellExecute does) and 2 (file not found) otherwise: a path that names
// nothing, or an opener that could not be started.
int ShellExecuteOpen(const std::string& Target);
// Hook for tests: when set, receives the targets instead of the desktop opener.
extern std::function<bool(const std::string& Target)> ShellOpenHook;

// The open-with chooser: what the desktop offers to pick an application for a file. The
// applications are the desktop entries (".desktop" files) of the XDG data folders' "applications"
// sub-folders, the user's first; those whose MimeType lists the target's type (or that the
// mimeapps.list files add for it) come first, the type's default application at their head,
// then the others by name. Hidden entries, entries without a command and entries whose TryExec
// program is missing are left out, and so are the NoDisplay ones that do not open the type.
struct TDesktopApplication {
  std::string Id;    // "org.example.Browser.desktop"
  std::string Name;
  std::string Exec;  // the command line with its field codes, as the entry has it
  std::string Icon;
  bool ForType = false;
};
std::vector<TDesktopApplication> DesktopApplicationsFor(const std::string& Target);
// App's command line for Target, split into its arguments, with the field codes replaced as
// the freedesktop.org desktop entry format says (%f %F %u %U the target, %c the name, %i the icon, %%
// a percent sign, the others dropped); the target is added at the end when no code asks for it.
// Empty for a command line whose quoting is broken.
std::vector<std::string> DesktopCommandLine(const TDesktopApplication& App, const std::string& Target);
// Shows the chooser for Target and starts the application picked with it. True when one was
// started; false when the user cancelled, it could not be started, or no window can be shown
// (on the offscreen platform, where a line goes to stderr instead).
bool ShellOpenWith(const std::string& Target);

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
// When set, the open-with chooser calls it with what it would list instead of showing a window;
// it answers the index picked, or -1 for a cancel.
extern std::function<int(const std::vector<TDesktopApplication>& Applications, const std::string& Target)>
    OpenWithHook;
// When set, the programs the open-with chooser starts go to it instead (the command line, the
// program first); it answers whether the program started.
extern std::function<bool(const std::vector<std::string>& CommandLine)> LaunchHook;
// Drops paths on a window as the desktop would (WM_DROPFILES when it accepts files).
void dropFiles(TWinControl* Target, const std::vector<std::string>& Paths);
}  // namespace vep::testing
