// Message boxes, folder chooser, desktop opener, clipboard and dropped files.
#include "platform/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QUrl>

#include <cstdio>
#include <map>

#include "platform/controls/internal.h"
#include "platform/forms.h"

namespace {
// Every button of the class library's boxes is a button of its own with its own result. The
// toolkit has no standard "All" button, so that one is made by name (as a standard "Yes to
// All" it would be indistinguishable from the real one).
struct ButtonMap {
  TMsgDlgBtn button;
  QMessageBox::StandardButton qt;  // NoButton: made by name
  const char* caption;
  QMessageBox::ButtonRole role;
  int result;
};
constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, "", QMessageBox::YesRole, mrYes},
    {mbNo, QMessageBox::No, "", QMessageBox::NoRole, mrNo},
    {mbOK, QMessageBox::Ok, "", QMessageBox::AcceptRole, mrOk},
    {mbCancel, QMessageBox::Cancel, "", QMessageBox::RejectRole, mrCancel},
    {mbAbort, QMessageBox::Abort, "", QMessageBox::RejectRole, mrAbort},
    {mbRetry, QMessageBox::Retry, "", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, QMessageBox::Ignore, "", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, QMessageBox::NoButton, "&All", QMessageBox::YesRole, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, "", QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, "", QMessageBox::YesRole, mrYesToAll},
    {mbHelp, QMessageBox::Help, "", QMessageBox::HelpRole, mrNone},
};
constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                        QMessageBox::Question, QMessageBox::NoIcon};
constexpr const char* kTitles[] = {"Warning", "Error", "Information", "Confirm", ""};
}  // namespace

namespace vep::testing {
std::function<int(const std::string& Text, TMsgDlgType Type)> MessageHook;
std::function<bool(const std::string& Caption, std::string& Directory)> FolderHook;
}  // namespace vep::testing

namespace vep::detail {
// A box nobody can see (offscreen platform) is reported on stderr instead of waiting forever.
bool boxIsInvisible() {
  ensureQtApplication();
  return QGuiApplication::platformName() == "offscreen";
}
}  // namespace vep::detail

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
  if (vep::testing::MessageHook) return vep::testing::MessageHook(Msg, DlgType);
  if (vep::detail::boxIsInvisible()) {
    std::fprintf(stderr, "[%s] %s\n", kTitles[DlgType], Msg.c_str());
    for (const ButtonMap& b : kButtons)
      if (Buttons.Contains(b.button)) return b.result;
    return mrOk;
  }
  QMessageBox box(kIcons[DlgType], kTitles[DlgType], QString::fromStdString(Msg));
  const std::vector<vep::detail::MessageBoxButton> made = vep::detail::addMessageBoxButtons(box, Buttons);
  box.exec();
  return vep::detail::messageBoxResult(made, box.clickedButton());
}

namespace vep::detail {
std::vector<MessageBoxButton> addMessageBoxButtons(QMessageBox& box, TMsgDlgButtons buttons) {
  std::vector<MessageBoxButton> made;
  for (const ButtonMap& b : kButtons) {
    if (!buttons.Contains(b.button)) continue;
    QAbstractButton* button = b.qt != QMessageBox::NoButton
                                  ? static_cast<QAbstractButton*>(box.addButton(b.qt))
                                  : static_cast<QAbstractButton*>(box.addButton(b.caption, b.role));
    made.push_back({button, b.result});
  }
  return made;
}

int messageBoxResult(const std::vector<MessageBoxButton>& made, const QAbstractButton* clicked) {
  for (const MessageBoxButton& m : made)
    if (m.button == clicked) return m.result;
  return mrCancel;  // the box was closed without a button
}
}  // namespace vep::detail

void ShowMessage(const std::string& Msg) {
  if (vep::testing::MessageHook) {
    vep::testing::MessageHook(Msg, mtInformation);
    return;
  }
  if (vep::detail::boxIsInvisible()) {
    std::fprintf(stderr, "[message] %s\n", Msg.c_str());
    return;
  }
  QMessageBox::information(nullptr, QString::fromStdString(Application->Title), QString::fromStdString(Msg));
}

bool SelectDirectory(const std::string& Caption, const std::string&, std::string& Directory) {
  if (vep::testing::FolderHook) return vep::testing::FolderHook(Caption, Directory);
  if (vep::detail::boxIsInvisible()) return false;
  const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(Caption),
                                                           QString::fromStdString(Directory));
  if (chosen.isEmpty()) return false;
  Directory = chosen.toStdString();
  return true;
}

std::function<bool(const std::string& Target)> ShellOpenHook;

int ShellExecuteOpen(const std::string& Target) {
  if (ShellOpenHook) return ShellOpenHook(Target) ? 42 : 2;
  vep::detail::ensureQtApplication();
  const QString t = QString::fromStdString(Target);
  // Plain paths go through file URLs; anything with a scheme is handed over as it is.
  const bool address = t.contains("://") || t.startsWith("mailto:");
  // The desktop's opener is started without waiting for it, so a missing file would pass for
  // opened: it fails here, as the shell's open does (file not found).
  if (!address && !QFileInfo::exists(t)) return 2;
  const QUrl url = address ? QUrl(t) : QUrl::fromLocalFile(t);
  return QDesktopServices::openUrl(url) ? 42 : 2;
}

// --- clipboard ---------------------------------------------------------------------
namespace {
std::map<std::string, TClipboardFormat>& formats() {
  static std::map<std::string, TClipboardFormat> m;
  return m;
}
QString mimeOf(TClipboardFormat f) {
  for (const auto& [name, id] : formats())
    if (id == f) return "application/x-vep-" + QString::fromStdString(name).toLower().replace(' ', '-');
  return QString("application/x-vep-format-%1").arg(f);
}
}  // namespace

TClipboardFormat RegisterClipboardFormat(const std::string& Name) {
  auto& m = formats();
  // Registered formats are numbered from 0xC000 up, and the same name gets the same number.
  for (const auto& [name, id] : m)
    if (SameText(name, Name)) return id;
  const TClipboardFormat id = TClipboardFormat(0xC000 + m.size());
  m.emplace(Name, id);
  return id;
}

std::string TClipboard::AsText() const {
  vep::detail::ensureQtApplication();
  return QGuiApplication::clipboard()->text().toStdString();
}

void TClipboard::SetAsText(const std::string& v) {
  vep::detail::ensureQtApplication();
  QGuiApplication::clipboard()->setText(QString::fromStdString(v));
}

bool TClipboard::HasFormat(TClipboardFormat Format) const {
  vep::detail::ensureQtApplication();
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  if (!d) return false;
  if (Format == CF_TEXT || Format == CF_UNICODETEXT) return d->hasText();
  return d->hasFormat(mimeOf(Format));
}

void TClipboard::SetData(TClipboardFormat Format, const std::vector<uint8_t>& Data) {
  vep::detail::ensureQtApplication();
  auto* d = new QMimeData();
  d->setData(mimeOf(Format), QByteArray(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size())));
  QGuiApplication::clipboard()->setMimeData(d);
}

std::vector<uint8_t> TClipboard::GetData(TClipboardFormat Format) const {
  vep::detail::ensureQtApplication();
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  if (!d) return {};
  const QByteArray b = d->data(mimeOf(Format));
  return {b.begin(), b.end()};
}

void TClipboard::Clear() {
  vep::detail::ensureQtApplication();
  QGuiApplication::clipboard()->clear();
}

TClipboard* Clipboard() {
  static TClipboard c;
  return &c;
}

// --- dropped files --------------------------------------------------------------------
struct DropFilesList {
  std::vector<std::string> paths;
};

uint32_t DragQueryFile(HDROP Drop, uint32_t Index, std::string& Path, uint32_t MaxChars) {
  if (!Drop) return 0;
  if (Index == kDragQueryCount) return uint32_t(Drop->paths.size());
  if (Index >= Drop->paths.size()) return 0;
  const std::string& p = Drop->paths[Index];
  Path = MaxChars > 0 && p.size() > MaxChars ? p.substr(0, MaxChars) : p;
  return uint32_t(p.size());
}

// The list lives for the duration of the WM_DROPFILES message; releasing it early only
// empties it, so a handler that forgets DragFinish leaks nothing and one that calls it
// twice frees nothing twice.
void DragFinish(HDROP Drop) {
  if (Drop) Drop->paths.clear();
}

void DragAcceptFiles(TWinControl* Control, bool Accept) {
  if (auto* f = dynamic_cast<TCustomForm*>(Control)) f->DragAcceptFiles(Accept);
}

void vep::detail::deliverDroppedFiles(TWinControl* c, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  DropFilesList drop{paths};
  c->Perform(WM_DROPFILES, WPARAM(&drop), 0);
}

namespace vep::testing {
void dropFiles(TWinControl* Target, const std::vector<std::string>& Paths) {
  if (Target && Target->Impl().acceptsFiles) vep::detail::deliverDroppedFiles(Target, Paths);
}
}  // namespace vep::testing
