#pragma once
// Forms, the application object and the screen.
#include <functional>
#include <string>
#include <vector>

#include "platform/controls.h"

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                       mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                 poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TFormBorderStyle { bsNoneForm, bsSingleForm, bsSizeableForm, bsDialogForm };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = EnumSet<TBorderIcon>;

// A top-level window. Its widget is the client area: Left/Top are the client origin on the
// screen and Width/Height the client size.
class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* Control);
  // Focuses Control (its form must be this one) or remembers it while the form is hidden.
  void FocusControl(TWinControl* Control);
  // Moves the focus off Control (to the form itself); with Removing, forgets it too.
  void DefocusControl(TWinControl* Control, bool Removing);
  // Called by the layer when Control received the focus: CM_EXIT/CM_ENTER along the chain
  // and CM_FOCUSCHANGED to the form and all its children.
  bool SetFocusedControl(TWinControl* Control);

  TModalResult ModalResult = mrNone;
  // Shows the form modally and runs the event loop until ModalResult is non-zero.
  virtual TModalResult ShowModal();
  void Close();
  bool KeyPreview = false;
  TPosition Position = poDesigned;
  TFormBorderStyle BorderStyle = bsSizeableForm;
  // The buttons of the title bar, given to the window system each time the form is shown. Without
  // the system menu the title bar has no button at all, not even the close button; a dialog border
  // has no minimize or maximize button; the help button shows on a dialog border, or where there is
  // neither of those two (where the window system has one).
  TBorderIcons BorderIcons = {biSystemMenu, biMinimize, biMaximize};
  // Dropped files arrive as WM_DROPFILES (see DragQueryFile in platform/dialogs.h).
  void DragAcceptFiles(bool Accept);
  bool Modal() const { return modal_; }

  // OnCreate runs when a derived form calls DoCreate at the end of its constructor; OnDestroy
  // runs from this class's destructor, when the derived parts of the form are gone already.
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  bool Showing() override;
  TPoint ClientOrigin() override;
  // Form streams: the child controls, then (for the root) the form's other components.
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void SetVisible(bool v) override;
  // Constraints of a form are window sizes, frame included: the client size (Width, Height)
  // never goes below or above them less the frame, whoever asks for it (the program, the
  // user through a window manager, or a tool resizing the window).
  void ConstrainSize(int& AWidth, int& AHeight) const override;
  void SetText(const std::string& v) override;
  void CMDialogKey(TMessage& Message) override;
  void CMShowingChanged(TMessage& Message) override;
  void CMFocusChanged(TMessage& Message) override;

  // Runs the form's key preview: the form's own OnKeyDown / OnKeyUp / OnKeyPress.
  bool PreviewKeyDown(Word& Key, TShiftState Shift);
  bool PreviewKeyUp(Word& Key, TShiftState Shift);
  bool PreviewKeyPress(char& Key);

 protected:
  virtual void DoCreate();
  virtual void DoClose(TCloseAction& Action);
  virtual bool CloseQuery();
  QWidget* CreateWidget() override;

 private:
  friend struct FormAccess;
  TWinControl* activeControl_ = nullptr;
  TWinControl* focusedControl_ = nullptr;
  bool modal_ = false;
  bool acceptFiles_ = false;
};

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;
  void Initialize();
  // Runs the event loop until Terminate or the main form closes.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles pending toolkit events (input, paint, timers) and returns.
  void ProcessMessages();
  // Waits for the next toolkit event (input, paint, a timer, a call another thread queued with
  // Synchronize), handles what is there and returns; the loop's own step, for a caller that waits
  // for something else while its windows stay served.
  void HandleMessage();
  // Shows an exception's message (or calls OnException); EAbort is silent.
  void HandleException(TObject* Sender, const std::exception& E);
  void ShowException(const std::exception& E);
  TCustomForm* MainForm() const { return mainForm_; }
  // The first form registered becomes the main form.
  void RegisterForm(TCustomForm* Form);
  void UnregisterForm(TCustomForm* Form);

  std::string Title;
  bool ShowMainFormOnTaskbar = true;
  std::string Hint;
  bool ShowHint = true;
  int HintPause = 500;
  void CancelHint();
  TExceptionEvent OnException;

 private:
  TCustomForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

class TScreen : public TComponent {
 public:
  explicit TScreen(TComponent* AOwner);
  ~TScreen() override;
  // The cursor for the whole application; crDefault lets each control show its own.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor v);
  // Custom cursors by number; an unregistered number shows the arrow. The value is a
  // standard shape (one of the cr* constants) standing in for the cursor resource.
  TCursor Cursors(int Index) const;
  void SetCursors(int Index, TCursor Shape);
  int Width() const;
  int Height() const;
  int PixelsPerInch() const { return 96; }
  TCustomForm* ActiveForm() const;
  TWinControl* ActiveControl() const;
  int FormCount() const { return int(forms_.size()); }
  TCustomForm* Forms(int i) const { return forms_.at(size_t(i)); }

 private:
  friend class TCustomForm;
  TCursor cursor_ = crDefault;
  std::vector<std::pair<int, TCursor>> cursors_;
  std::vector<TCustomForm*> forms_;
};

extern TApplication* Application;
extern TScreen* Screen;
