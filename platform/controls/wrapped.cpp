// Standard controls wrapping Qt widgets: edits, memos, buttons, check and radio buttons,
// radio groups, combo boxes, spin edits, progress bars and date/time pickers.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShowEvent>
#include <QWheelEvent>
#include <QKeyEvent>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionProgressBar>
#include <QTextBlock>
#include <QTextEdit>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "platform/controls/internal.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

namespace {
template <class W>
W* make() {
  vep::detail::ensureQtApplication();
  return new W();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

QColor qcolor(TColor c) {
  const TColorRef rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}
}  // namespace

// --- base -------------------------------------------------------------------------------
WidgetControl::WidgetControl(TComponent* AOwner, QWidget* widget, LRESULT dlgCode)
    : TWinControl(AOwner), widget_(widget), dlgCode_(dlgCode) {
  Impl().ownsWidget = false;
  // Clicks come from the widget's own signals, and Qt grabs the mouse itself.
  ControlStyle = ControlStyle - TControlStyle{csCaptureMouse, csClickEvents};
  SetTabStop(true);
  widget_->hide();
  applyFont();
}

WidgetControl::~WidgetControl() {
  ComponentState.Include(csDestroying);
  while (ControlCount() > 0) {
    TControl* c = Controls(ControlCount() - 1);
    RemoveControl(c);
    delete c;
  }
  vep::detail::detachWidget(this);
  widget_->blockSignals(true);
  delete widget_;
}

QWidget* WidgetControl::CreateWidget() { return widget_; }

void WidgetControl::WMGetDlgCode(TMessage& Message) { Message.Result = dlgCode_; }

void WidgetControl::applyFont() {
  QFont f = widget_->font();
  const std::string face = Font()->Name();
  if (!face.empty()) f.setFamily(qs(ResolveFontFace(face)));
  const int h = Font()->Height();
  if (h < 0)
    f.setPixelSize(-h);
  else if (Font()->Size() > 0)
    f.setPixelSize(std::max(1, Font()->Size() * 96 / 72));
  const TFontStyles st = Font()->Style();
  f.setBold(st.Contains(fsBold));
  f.setItalic(st.Contains(fsItalic));
  f.setUnderline(st.Contains(fsUnderline));
  f.setStrikeOut(st.Contains(fsStrikeOut));
  widget_->setFont(f);
  QPalette p = widget_->palette();
  p.setColor(QPalette::WindowText, qcolor(Font()->Color()));
  p.setColor(QPalette::Text, qcolor(Font()->Color()));
  p.setColor(QPalette::ButtonText, qcolor(Font()->Color()));
  widget_->setPalette(p);
}

void WidgetControl::CMFontChanged(TMessage& Message) {
  TWinControl::CMFontChanged(Message);
  applyFont();
}

void WidgetControl::CMColorChanged(TMessage& Message) {
  TWinControl::CMColorChanged(Message);
  QPalette p = widget_->palette();
  p.setColor(QPalette::Base, qcolor(Color()));
  widget_->setPalette(p);
}

void WidgetControl::CMTextChanged(TMessage& Message) {
  TextToWidget();
  TWinControl::CMTextChanged(Message);
}

void WidgetControl::WMContextMenu(TMessage& Message) { TWinControl::WMContextMenu(Message); }

// --- edit -------------------------------------------------------------------------------
TEdit::TEdit(TComponent* AOwner)
    : WidgetControl(AOwner, make<QLineEdit>(), DLGC_WANTARROWS | DLGC_WANTCHARS) {
  SetBounds(0, 0, 121, 21);
  auto* e = static_cast<QLineEdit*>(Widget());
  QObject::connect(e, &QLineEdit::textChanged, [this](const QString&) {
    vep::detail::guarded([&] {
      if (Alive() && OnChange) OnChange(this);
    });
  });
}

std::string TEdit::GetText() { return ss(static_cast<QLineEdit*>(Widget())->text()); }

void TEdit::TextToWidget() {
  auto* e = static_cast<QLineEdit*>(Widget());
  const QString t = qs(TWinControl::GetText());
  if (e->text() != t) e->setText(t);
}

bool TEdit::ReadOnly() const { return static_cast<QLineEdit*>(Widget())->isReadOnly(); }
void TEdit::SetReadOnly(bool v) { static_cast<QLineEdit*>(Widget())->setReadOnly(v); }
int TEdit::MaxLength() const {
  const int m = static_cast<QLineEdit*>(Widget())->maxLength();
  return m == 32767 ? 0 : m;
}
void TEdit::SetMaxLength(int v) { static_cast<QLineEdit*>(Widget())->setMaxLength(v > 0 ? v : 32767); }
TBorderStyle TEdit::BorderStyle() const { return static_cast<QLineEdit*>(Widget())->hasFrame() ? bsSingle : bsNone; }
void TEdit::SetBorderStyle(TBorderStyle v) { static_cast<QLineEdit*>(Widget())->setFrame(v != bsNone); }
void TEdit::SelectAll() { static_cast<QLineEdit*>(Widget())->selectAll(); }

// --- memo and rich edit ------------------------------------------------------------------
// The lines of a memo, read from and written to the editor's document, so the user's edits
// and the program's see the same text. Lines added to a rich edit take the colour of its
// SelAttributes at that moment.
class TMemoStrings : public TStrings {
 public:
  TMemoStrings(QTextDocument* doc, std::function<TColor()> colour) : doc_(doc), colour_(std::move(colour)) {}

  // An empty document holds one empty block: it is one empty line only when a line was added.
  int Count() const override {
    if (doc_->isEmpty() && !hasLines_) return 0;
    return doc_->blockCount();
  }
  std::string Get(int index) const override { return ss(block(index).text()); }
  void Put(int index, const std::string& s) override {
    QTextBlock b = block(index);
    QTextCursor c(b);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(qs(s), format());
  }
  TObject* GetObject(int) const override { return nullptr; }
  void PutObject(int, TObject*) override {}
  int Add(const std::string& s) override {
    const int n = Count();
    QTextCursor c(doc_);
    const QTextCharFormat f = format();
    // One change of the document, laid out once: a log takes a line after each step of a long run. The
    // edit starts before the cursor moves, or the move would lay out the last line to place the cursor.
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    if (n > 0) c.insertBlock(QTextBlockFormat(), f);
    c.setBlockCharFormat(f);
    c.insertText(qs(s), f);
    c.endEditBlock();
    hasLines_ = true;
    return n;
  }
  void Insert(int index, const std::string& s) override {
    if (index == Count()) {
      Add(s);
      return;
    }
    QTextCursor c(block(index));
    const QTextCharFormat f = format();
    c.insertBlock(QTextBlockFormat(), f);
    c.movePosition(QTextCursor::PreviousBlock);
    c.setBlockCharFormat(f);
    c.insertText(qs(s), f);
  }
  void Delete(int index) override {
    QTextBlock b = block(index);
    QTextCursor c(doc_);
    if (b.next().isValid()) {
      c.setPosition(b.position());
      c.setPosition(b.next().position(), QTextCursor::KeepAnchor);
    } else if (b.previous().isValid()) {
      QTextBlock p = b.previous();
      c.setPosition(p.position() + p.length() - 1);
      c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    } else {
      Clear();
      return;
    }
    c.removeSelectedText();
  }
  void Clear() override {
    doc_->clear();
    hasLines_ = false;
  }

  TColor colourOf(int index) const {
    QTextBlock b = block(index);
    QTextCharFormat f = b.charFormat();
    if (b.begin() != b.end()) f = b.begin().fragment().charFormat();
    const QColor q = f.foreground().color();
    return RGB(q.red(), q.green(), q.blue());
  }

 private:
  QTextBlock block(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError(Format("List index out of bounds (%d)", index));
    return doc_->findBlockByNumber(index);
  }
  QTextCharFormat format() const {
    QTextCharFormat f;
    if (colour_) f.setForeground(qcolor(colour_()));
    return f;
  }
  QTextDocument* doc_;
  std::function<TColor()> colour_;
  bool hasLines_ = false;
};

namespace {
QTextDocument* documentOf(QWidget* w) {
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->document();
  return static_cast<QTextEdit*>(w)->document();
}
QAbstractScrollArea* areaOf(QWidget* w) { return static_cast<QAbstractScrollArea*>(w); }
}  // namespace

TMemo::TMemo(TComponent* AOwner) : TMemo(AOwner, make<QPlainTextEdit>(), nullptr) {}

TMemo::TMemo(TComponent* AOwner, QWidget* editor, std::function<TColor()> lineColour)
    : WidgetControl(AOwner, editor, DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS),
      lines_(std::make_unique<TMemoStrings>(documentOf(editor), std::move(lineColour))) {
  SetBounds(0, 0, 185, 89);
  SetScrollBars(ssNone);
  // An edit control reads left to right unless told otherwise. Left to find out, the toolkit would look
  // for the first letter of every line it lays out, again at each change.
  QTextDocument* doc = documentOf(editor);
  // Nor does it kern or join letters: where a script needs no shaping, none is done, which also spares
  // a long log the shaping of each line it takes.
  QFont font = editor->font();
  font.setStyleStrategy(QFont::PreferNoShaping);
  font.setKerning(false);
  editor->setFont(font);
  QTextOption option = doc->defaultTextOption();
  option.setTextDirection(Qt::LeftToRight);
  doc->setDefaultTextOption(option);
  QObject::connect(doc, &QTextDocument::contentsChanged, [this] {
    vep::detail::guarded([&] {
      if (Alive() && OnChange) OnChange(this);
    });
  });
}

TMemo::~TMemo() = default;

TStrings* TMemo::Lines() const { return lines_.get(); }

std::string TMemo::GetText() { return ss(documentOf(Widget())->toPlainText()); }

void TMemo::TextToWidget() {
  lines_->Clear();
  lines_->SetText(TWinControl::GetText());
}

void TMemo::Clear() { lines_->Clear(); }

bool TMemo::ReadOnly() const {
  if (auto* p = qobject_cast<QPlainTextEdit*>(Widget())) return p->isReadOnly();
  return static_cast<QTextEdit*>(Widget())->isReadOnly();
}

void TMemo::SetReadOnly(bool v) {
  if (auto* p = qobject_cast<QPlainTextEdit*>(Widget()))
    p->setReadOnly(v);
  else
    static_cast<QTextEdit*>(Widget())->setReadOnly(v);
}

void TMemo::SetScrollBars(TScrollStyle v) {
  scrollBars_ = v;
  auto policy = [](bool on) { return on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded; };
  areaOf(Widget())->setVerticalScrollBarPolicy(policy(v == ssVertical || v == ssBoth));
  areaOf(Widget())->setHorizontalScrollBarPolicy(policy(v == ssHorizontal || v == ssBoth));
}

bool TMemo::WordWrap() const {
  if (auto* p = qobject_cast<QPlainTextEdit*>(Widget())) return p->lineWrapMode() != QPlainTextEdit::NoWrap;
  return static_cast<QTextEdit*>(Widget())->lineWrapMode() != QTextEdit::NoWrap;
}

void TMemo::SetWordWrap(bool v) {
  if (auto* p = qobject_cast<QPlainTextEdit*>(Widget()))
    p->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  else
    static_cast<QTextEdit*>(Widget())->setLineWrapMode(v ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

int TMemo::FirstVisibleLine() {
  QWidget* w = Widget();
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->cursorForPosition(QPoint(2, 2)).blockNumber();
  return static_cast<QTextEdit*>(w)->cursorForPosition(QPoint(2, 2)).blockNumber();
}

void TMemo::Dispatch(TMessage& Message) {
  QScrollBar* bar = areaOf(Widget())->verticalScrollBar();
  switch (Message.Msg) {
    case EM_SCROLL: {
      static constexpr QAbstractSlider::SliderAction kActions[] = {
          QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderSingleStepAdd,
          QAbstractSlider::SliderPageStepSub, QAbstractSlider::SliderPageStepAdd};
      if (Message.WParam >= 0 && Message.WParam <= 3) bar->triggerAction(kActions[Message.WParam]);
      Message.Result = 1;
      return;
    }
    case EM_LINESCROLL:
      bar->setValue(bar->value() + int(Message.LParam) * bar->singleStep());
      Message.Result = 1;
      return;
    case EM_GETFIRSTVISIBLELINE:
      Message.Result = FirstVisibleLine();
      return;
    default:
      WidgetControl::Dispatch(Message);
  }
}

namespace {
// A log scrolls after every line it takes. The toolkit's editor moves what it shows at once, in the
// window's picture, for every scroll; this one only marks itself for the next paint, which shows the
// lines where the last scroll put them.
class LogEdit : public QTextEdit {
 protected:
  void scrollContentsBy(int, int) override {
    viewport()->update();
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
  }
};
}  // namespace

TRichEdit::TRichEdit(TComponent* AOwner)
    : TMemo(AOwner, make<LogEdit>(), [this] { return selAttributes_.Color(); }) {
  static_cast<QTextEdit*>(Widget())->setAcceptRichText(false);
}

TColor TRichEdit::LineColor(int Index) const { return static_cast<TMemoStrings*>(Lines())->colourOf(Index); }

// --- buttons ------------------------------------------------------------------------------
TButton::TButton(TComponent* AOwner) : WidgetControl(AOwner, make<QPushButton>(), 0) {
  SetBounds(0, 0, 75, 25);
  auto* b = static_cast<QPushButton*>(Widget());
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, [this] {
    vep::detail::guarded([&] {
      if (Alive()) Click();
    });
  });
}

void TButton::TextToWidget() { static_cast<QPushButton*>(Widget())->setText(qs(TWinControl::GetText())); }

void TButton::SetDefault(bool v) {
  default_ = v;
  static_cast<QPushButton*>(Widget())->setDefault(v);
}

void TButton::Click() {
  // The button's modal result closes a modal form (as any non-zero result does).
  if (ModalResult != 0)
    if (TCustomForm* f = GetParentForm(this)) f->ModalResult = ModalResult;
  WidgetControl::Click();
}

void TButton::CMDialogKey(TMessage& Message) {
  const Word key = Word(Message.WParam);
  const TShiftState shift = KeyDataToShiftState(Message.LParam);
  // Enter presses the focused button, or the default one when no button has the focus.
  TWinControl* focused = Screen->ActiveControl();
  const bool active = Focused() || (default_ && !dynamic_cast<TButton*>(focused));
  if (((key == VK_RETURN && active) || (key == VK_ESCAPE && Cancel)) && shift.Empty() && CanFocus()) {
    Click();
    Message.Result = 1;
    return;
  }
  WidgetControl::CMDialogKey(Message);
}

void TButton::CMDialogChar(TMessage& Message) {
  if (IsAccel(Word(Message.WParam), Caption()) && CanFocus()) {
    Click();
    Message.Result = 1;
  }
}

TCheckBox::TCheckBox(TComponent* AOwner) : WidgetControl(AOwner, make<QCheckBox>(), 0) {
  SetBounds(0, 0, 97, 17);
  QObject::connect(static_cast<QCheckBox*>(Widget()), &QCheckBox::stateChanged, [this](int) {
    vep::detail::guarded([&] {
      if (Alive()) Click();
    });
  });
}

void TCheckBox::TextToWidget() { static_cast<QCheckBox*>(Widget())->setText(qs(TWinControl::GetText())); }
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Widget())->checkState() == Qt::Checked; }
void TCheckBox::SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }

TCheckBoxState TCheckBox::State() const {
  switch (static_cast<QCheckBox*>(Widget())->checkState()) {
    case Qt::Checked:
      return cbChecked;
    case Qt::PartiallyChecked:
      return cbGrayed;
    default:
      return cbUnchecked;
  }
}

void TCheckBox::SetState(TCheckBoxState v) {
  auto* b = static_cast<QCheckBox*>(Widget());
  if (v == cbGrayed) b->setTristate(true);
  b->setCheckState(v == cbChecked ? Qt::Checked : v == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

void TCheckBox::CMDialogChar(TMessage& Message) {
  if (IsAccel(Word(Message.WParam), Caption()) && CanFocus()) {
    SetFocus();
    SetChecked(!Checked());
    Message.Result = 1;
  }
}

namespace {
// Set while the layer itself unchecks a radio button, so the user's click on a checked radio
// button (which Qt would toggle off) can be told apart and undone.
bool g_radioUnchecking = false;
}  // namespace

TRadioButton::TRadioButton(TComponent* AOwner) : WidgetControl(AOwner, make<QRadioButton>(), 0) {
  SetBounds(0, 0, 113, 17);
  auto* b = static_cast<QRadioButton*>(Widget());
  // Exclusivity follows the control tree, which exists before any window does.
  b->setAutoExclusive(false);
  QObject::connect(b, &QRadioButton::toggled, [this, b](bool on) {
    vep::detail::guarded([&] {
      if (!Alive()) return;
      if (!on) {
        if (!g_radioUnchecking) {
          const QSignalBlocker block(b);
          b->setChecked(true);
        }
        return;
      }
      if (TWinControl* p = Parent())
        for (int i = 0; i < p->ControlCount(); ++i)
          if (auto* other = dynamic_cast<TRadioButton*>(p->Controls(i));
              other && other != this && other->Checked()) {
            g_radioUnchecking = true;
            other->SetChecked(false);
            g_radioUnchecking = false;
          }
      Click();
    });
  });
}

void TRadioButton::TextToWidget() {
  static_cast<QRadioButton*>(Widget())->setText(qs(TWinControl::GetText()));
}
bool TRadioButton::Checked() const { return static_cast<QRadioButton*>(Widget())->isChecked(); }

void TRadioButton::SetChecked(bool v) {
  const bool was = g_radioUnchecking;
  g_radioUnchecking = !v || was;
  static_cast<QRadioButton*>(Widget())->setChecked(v);
  g_radioUnchecking = was;
}

void TRadioButton::CMDialogChar(TMessage& Message) {
  if (IsAccel(Word(Message.WParam), Caption()) && CanFocus()) {
    SetFocus();
    SetChecked(true);
    Message.Result = 1;
  }
}

// --- radio group ----------------------------------------------------------------------------
namespace {
// The items of a radio group arranged as Windows arranges them: column by column, each as wide as
// its share of the group less 10 pixels of frame, starting 8 pixels in, and as high as its share
// of the height below the caption line (the font's height and 5 pixels). The toolkit's own grid
// would put its margins and spacing first and squeeze the items below their text's height.
class RadioItemsLayout : public QLayout {
 public:
  RadioItemsLayout(QWidget* box, int columns) : QLayout(box), columns_(std::max(1, columns)) {
    setSizeConstraint(QLayout::SetNoConstraint);
  }
  ~RadioItemsLayout() override {
    for (QLayoutItem* item : items_) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[size_t(i)] : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = items_[size_t(i)];
    items_.erase(items_.begin() + i);
    return item;
  }
  QSize sizeHint() const override { return parentWidget() ? parentWidget()->size() : QSize(); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    const QWidget* box = parentWidget();
    const int n = count();
    if (!box || n == 0) return;
    const int perColumn = (n + columns_ - 1) / columns_;
    const int width = std::max(0, (box->width() - 10) / columns_);
    const int lineHeight = box->fontMetrics().height();
    const int below = std::max(0, box->height() - lineHeight - 5);
    const int height = below / perColumn;
    const int top = lineHeight + 1 + (below % perColumn) / 2;
    for (int i = 0; i < n; ++i)
      items_[size_t(i)]->setGeometry(QRect((i / perColumn) * width + 8, (i % perColumn) * height + top, width, height));
  }

 private:
  int columns_;
  std::vector<QLayoutItem*> items_;
};
}  // namespace

TRadioGroup::TRadioGroup(TComponent* AOwner)
    : WidgetControl(AOwner, make<QGroupBox>(), DLGC_WANTARROWS), items_(std::make_unique<TStringList>()) {
  SetBounds(0, 0, 185, 105);
  items_->OnChange = [this](TObject*) { rebuild(); };
  rebuild();
}

TRadioGroup::~TRadioGroup() { items_->OnChange = nullptr; }

void TRadioGroup::TextToWidget() { static_cast<QGroupBox*>(Widget())->setTitle(qs(TWinControl::GetText())); }

void TRadioGroup::rebuild() {
  auto* box = static_cast<QGroupBox*>(Widget());
  delete box->layout();
  for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) delete b;
  auto* items = new RadioItemsLayout(box, columns_);
  auto* group = new QButtonGroup(items);
  const int n = items_->Count();
  for (int i = 0; i < n; ++i) {
    auto* b = new QRadioButton(qs(items_->Get(i)), box);
    group->addButton(b, i);
    items->addWidget(b);
    if (i == itemIndex_) b->setChecked(true);
    QObject::connect(b, &QRadioButton::clicked, [this, i] {
      vep::detail::guarded([&] {
        if (!Alive()) return;
        itemIndex_ = i;
        Click();
      });
    });
  }
  if (itemIndex_ >= n) itemIndex_ = -1;
  vep::detail::adoptParts(this);  // the new buttons report their input as the group's
}

void TRadioGroup::SetItemIndex(int v) {
  if (v < -1 || v >= items_->Count() || v == itemIndex_) return;
  itemIndex_ = v;
  auto buttons = Widget()->findChildren<QRadioButton*>();
  for (QRadioButton* b : buttons) {
    auto* group = b->group();
    if (group) group->setExclusive(false);
    b->setChecked(false);
    if (group) group->setExclusive(true);
  }
  for (QRadioButton* b : buttons)
    if (b->group() && b->group()->id(b) == v) b->setChecked(true);
}

void TRadioGroup::SetColumns(int v) {
  v = std::clamp(v, 1, 16);
  if (v == columns_) return;
  columns_ = v;
  rebuild();
}

// --- combo box -------------------------------------------------------------------------------
TComboBox::TComboBox(TComponent* AOwner)
    : WidgetControl(AOwner, make<QComboBox>(), DLGC_WANTARROWS | DLGC_WANTCHARS),
      items_(std::make_unique<TStringList>()) {
  SetBounds(0, 0, 145, 21);
  auto* c = static_cast<QComboBox*>(Widget());
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  items_->OnChange = [this](TObject*) { rebuild(); };
  QObject::connect(c->lineEdit(), &QLineEdit::textEdited, [this](const QString&) {
    vep::detail::guarded([&] {
      if (Alive() && OnChange) OnChange(this);
    });
  });
  QObject::connect(c, &QComboBox::activated, [this](int) {
    vep::detail::guarded([&] {
      if (!Alive()) return;
      if (OnSelect) OnSelect(this);
      if (OnChange) OnChange(this);
    });
  });
}

TComboBox::~TComboBox() { items_->OnChange = nullptr; }

void TComboBox::rebuild() {
  auto* c = static_cast<QComboBox*>(Widget());
  const QSignalBlocker block(c);
  const QString text = c->currentText();
  const int selected = ItemIndex();
  c->clear();
  for (int i = 0; i < items_->Count(); ++i) c->addItem(qs(items_->Get(i)));
  // The selected item stays selected where it still is, or follows its text when the list
  // moved it; the first item added to an empty list is never selected on its own.
  int index = -1;
  if (selected >= 0)
    index = selected < c->count() && c->itemText(selected) == text
                ? selected
                : c->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  else if (!c->isEditable())
    index = c->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  c->setCurrentIndex(index);
  if (c->isEditable()) c->setEditText(text);
}

std::string TComboBox::GetText() { return ss(static_cast<QComboBox*>(Widget())->currentText()); }

void TComboBox::TextToWidget() {
  auto* c = static_cast<QComboBox*>(Widget());
  const QSignalBlocker block(c);
  const QString t = qs(TWinControl::GetText());
  if (c->isEditable()) {
    const int i = c->findText(t, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    c->setCurrentIndex(i);
    c->setEditText(t);
  } else {
    c->setCurrentIndex(c->findText(t, Qt::MatchFixedString | Qt::MatchCaseSensitive));
  }
}

// The selection holds only while the edit text is still the selected item's text.
int TComboBox::ItemIndex() const {
  auto* c = static_cast<QComboBox*>(Widget());
  const int i = c->currentIndex();
  return i >= 0 && c->itemText(i) == c->currentText() ? i : -1;
}

void TComboBox::SetItemIndex(int v) {
  auto* c = static_cast<QComboBox*>(Widget());
  const QSignalBlocker block(c);
  if (v < 0 || v >= c->count()) {
    c->setCurrentIndex(-1);
    if (c->isEditable()) c->setEditText(QString());
    return;
  }
  c->setCurrentIndex(v);
  if (c->isEditable()) c->setEditText(c->itemText(v));
}

void TComboBox::SetStyle(TComboBoxStyle v) {
  if (v == style_) return;
  style_ = v;
  auto* c = static_cast<QComboBox*>(Widget());
  const QSignalBlocker block(c);
  c->setEditable(v == csDropDown || v == csSimple);
  if (c->lineEdit())
    QObject::connect(c->lineEdit(), &QLineEdit::textEdited, [this](const QString&) {
      vep::detail::guarded([&] {
        if (Alive() && OnChange) OnChange(this);
      });
    });
}

// --- spin edit --------------------------------------------------------------------------------
TSpinEdit::TSpinEdit(TComponent* AOwner)
    : WidgetControl(AOwner, make<QSpinBox>(), DLGC_WANTARROWS | DLGC_WANTCHARS) {
  SetBounds(0, 0, 121, 22);
  applyRange();
  QObject::connect(static_cast<QSpinBox*>(Widget()), &QSpinBox::valueChanged, [this](int) {
    vep::detail::guarded([&] {
      if (Alive() && OnChange) OnChange(this);
    });
  });
}

void TSpinEdit::applyRange() {
  auto* s = static_cast<QSpinBox*>(Widget());
  if (min_ == 0 && max_ == 0)
    s->setRange(INT_MIN, INT_MAX);
  else
    s->setRange(std::min(min_, max_), std::max(min_, max_));
}

int TSpinEdit::Value() const { return static_cast<QSpinBox*>(Widget())->value(); }
void TSpinEdit::SetValue(int v) { static_cast<QSpinBox*>(Widget())->setValue(v); }

void TSpinEdit::SetMinValue(int v) {
  min_ = v;
  applyRange();
}

void TSpinEdit::SetMaxValue(int v) {
  max_ = v;
  applyRange();
}

int TSpinEdit::Increment() const { return static_cast<QSpinBox*>(Widget())->singleStep(); }
void TSpinEdit::SetIncrement(int v) { static_cast<QSpinBox*>(Widget())->setSingleStep(v); }
std::string TSpinEdit::GetText() { return ss(static_cast<QSpinBox*>(Widget())->text()); }

// --- progress bar --------------------------------------------------------------------------------
namespace {
// Qt's bar paints itself at once, not at the next paint, whenever a new value moves it by a pixel, and
// works its text out for every value it is given: a loop that sets the position for each file it
// reads would paint the bar hundreds of times, each time waiting for the display server. This bar
// shows the last position it was given at its next paint, as every other control does, and asks for
// that paint only when its filled part grows or shrinks.
class PacedProgressBar : public QProgressBar {
 public:
  void showPosition(int position) {
    if (position == shown_) return;
    shown_ = position;
    if (filled(shown_) != filled(painted_)) update();
  }

 protected:
  void initStyleOption(QStyleOptionProgressBar* option) const override {
    QProgressBar::initStyleOption(option);
    option->progress = shown_;
  }
  void paintEvent(QPaintEvent* e) override {
    painted_ = shown_;
    QProgressBar::paintEvent(e);
  }

 private:
  int64_t filled(int position) const {
    const int64_t range = int64_t(maximum()) - minimum();
    return range <= 0 ? 0 : (int64_t(position) - minimum()) * width() / range;
  }
  int shown_ = 0, painted_ = 0;
};
}  // namespace

TProgressBar::TProgressBar(TComponent* AOwner) : WidgetControl(AOwner, make<PacedProgressBar>(), 0) {
  SetBounds(0, 0, 150, 16);
  SetTabStop(false);
  static_cast<QProgressBar*>(Widget())->setTextVisible(false);
  apply();
}

void TProgressBar::apply() {
  auto* p = static_cast<PacedProgressBar*>(Widget());
  const int top = std::max(min_, max_);
  if (p->minimum() != min_ || p->maximum() != top) p->setRange(min_, top);  // repaints the bar
  p->showPosition(position_);
}

void TProgressBar::SetMin(int v) {
  min_ = v;
  position_ = std::clamp(position_, min_, std::max(min_, max_));
  apply();
}

void TProgressBar::SetMax(int v) {
  max_ = v;
  position_ = std::clamp(position_, min_, std::max(min_, max_));
  apply();
}

void TProgressBar::SetPosition(int v) {
  position_ = std::clamp(v, min_, std::max(min_, max_));
  apply();
}

// --- date and time picker -------------------------------------------------------------------------
namespace {
// The picker holds a date and a time as the user reads them, without a time zone: a local time
// would make the hour that a change to summer time skips (02:30 on the last Sunday of March in
// Europe) an invalid value, which the editor refuses to show or take.
QDateTime toQt(TDateTime v) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(v, y, mo, d, h, mi, s, ms);
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// A day and a time of day as one value: before 30 December 1899 the day number is negative, and the time
// still counts forward from the day's start.
TDateTime dayAndTime(TDateTime day, TDateTime time) { return day >= 0 ? day + time : day - time; }

TDateTime fromQt(const QDateTime& q) {
  const QDate d = q.date();
  const QTime t = q.time();
  return dayAndTime(EncodeDate(d.year(), d.month(), d.day()), EncodeTime(t.hour(), t.minute(), t.second(), t.msec()));
}

// The fields a picker shows, in the order of its text.
enum class Field { WeekDay, Day, Month, Year, Hour, Minute, Second };

// A display format with its fields and the character between them. The texts never depend on the
// locale's order of fields.
struct PickerFormat {
  const char* display;
  QChar separator;
  std::vector<Field> fields;
};
const PickerFormat kTimeFormat{"HH:mm:ss", ':', {Field::Hour, Field::Minute, Field::Second}};
const PickerFormat kShortDateFormat{"dd/MM/yyyy", '/', {Field::Day, Field::Month, Field::Year}};
const PickerFormat kLongDateFormat{"dddd d MMMM yyyy", ' ', {Field::WeekDay, Field::Day, Field::Month, Field::Year}};

class PickerEdit;

// The picker's text: a click selects the field under it, as a date and time picker does, so that
// what is typed next replaces that field.
class FieldLineEdit : public QLineEdit {
 public:
  explicit FieldLineEdit(PickerEdit* picker) : picker_(picker) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  PickerEdit* picker_;
};

// A date as typed, which need not exist (31 April).
struct TypedDate {
  int year = 0, month = 0, day = 0;
  bool exists() const { return QDate::isValid(year, month, day); }
  int daysInMonth() const { return QDate(year, month, 1).daysInMonth(); }
};

// The toolkit's date and time editor, typed into field by field as a date and time picker is. The
// picker keeps the field it shows selected itself: the editor's own current field follows the caret,
// which after a field whose width changed (a one-digit day, a month's name) stands in another field.
// - Digits replace the selected field and move on to the next one once it can take no more; a value
//   out of range is refused (the digit does nothing). Digits that form no value yet (a day "0", a
//   year "201") stand as typed until the field is left, and are then dropped.
// - A typed day is held while the month and year are typed after it: from 27 October 2009, 29 then 02
//   shows 29 February until the year comes. A date that does not exist is shown as typed, without a
//   weekday, while the picker keeps the date it had before that field was typed. The date is refused
//   once its last field is typed, or when Tab would leave the picker or the date is taken
//   (ValidateTypedDate): its day is selected, for the user to type it again. A day not typed is
//   pulled into a shorter month.
// - Tab, Shift+Tab, Left and Right move between the fields, and a separator ends the field being
//   typed; Tab or a separator right after a field filled itself and moved on is taken for that move.
// - Backspace and Delete give the field being typed back the value it had before.
// - Up, Down, the buttons and the wheel step the selected field round its range.
class PickerEdit : public QDateTimeEdit {
 public:
  PickerEdit() {
    auto* edit = new FieldLineEdit(this);
    edit->setObjectName("qt_spinbox_lineedit");  // the name the toolkit's styles know its editor by
    setLineEdit(edit);
    setTimeSpec(Qt::UTC);
  }

  void setFormat(const PickerFormat& format) {
    format_ = &format;
    setDisplayFormat(format.display);
    reset();
  }

  // The value set by the program: what was typed gives way.
  void setValue(const QDateTime& v) {
    putValue(v);
    reset();
  }

  // The picker's value, from 1 January of year 1 to the last day of 9999. The editor itself holds no date
  // before 14 September 1752: an earlier one is held there a whole number of 400-year cycles later, which
  // keeps its weekday and the length of its months, and is shown with its own year.
  QDateTime value() const {
    const QDateTime v = dateTime();
    return shift_ != 0 ? v.addYears(-shift_) : v;
  }

  // Whether Tab (forward) or Shift+Tab stays in the picker: it moves between the fields, completes a
  // move that a full field made already, or is refused as leaving a date that does not exist.
  bool takesTab(bool forward) const { return (forward && advanced_) || nextField(forward) >= 0 || held_; }

  void tab(bool forward) {
    if (std::exchange(advanced_, false) && forward) return;
    const int to = nextField(forward);
    finishField();
    if (to >= 0)
      selectField(to);
    else
      refuse();
  }

  // Ends the typing of the field; true when the picker shows its value, false while it shows a typed
  // date that does not exist.
  bool takeTyped() {
    finishField();
    return !held_;
  }

  // A typed date that does not exist is refused where the user sees it: its day is selected.
  void refuse() { selectField(dayField()); }

  // A press in the text: the digits of the field being typed end there.
  void pressed() {
    advanced_ = false;
    finishField();
  }

  // A click: the field under the caret is selected, unless the mouse selected text itself.
  void clicked() {
    QLineEdit* edit = lineEdit();
    if (edit->hasSelectedText())
      field_ = fieldAt(edit->selectionStart());
    else
      selectField(fieldAt(edit->cursorPosition()));
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key();
    // Shift and the other modifiers only prepare the next key.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr ||
        key == Qt::Key_Meta || key == Qt::Key_CapsLock || key == Qt::Key_NumLock)
      return;
    const bool plain = (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    const QString text = e->text();
    if (plain && text.size() == 1 && text[0].isDigit() && text[0].unicode() < 0x80) {
      typeDigit(text[0].unicode() - '0');
      return;
    }
    const bool advanced = std::exchange(advanced_, false);
    if (plain && (key == Qt::Key_Left || key == Qt::Key_Right)) {
      const int to = nextField(key == Qt::Key_Right);
      finishField();
      selectField(to >= 0 ? to : field_);
      return;
    }
    if (plain && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
      undoField();
      return;
    }
    if (plain && text.size() == 1 && text[0].isPrint()) {
      // A separator ends the field being typed, unless that field ended itself just before; other
      // characters type nothing.
      if (!advanced && !text[0].isLetterOrNumber() && typedField_ >= 0) {
        const int to = nextField(true);
        finishField();
        selectField(to >= 0 ? to : field_);
      }
      return;
    }
    finishField();
    const bool step = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (held_ && !step) return;  // the editor cannot read a date that does not exist
    asEditor([&] { QDateTimeEdit::keyPressEvent(e); });
    selectField(field_);
  }

  // The buttons, the wheel, Up and Down step the selected field of the value round its range, as a
  // date and time picker does: the other fields stay (a day not in a shorter month is pulled into
  // it). What was typed and is not the value gives way first. The editor's own stepping is not used:
  // it steps the field under the caret.
  void stepBy(int steps) override {
    reset();
    const QDateTime now = value();
    QDate d = now.date();
    QTime t = now.time();
    auto round = [steps](int v, int low, int high) {
      const int n = high - low + 1;
      return low + ((v - low + steps) % n + n) % n;
    };
    auto dayIn = [&](int y, int m) { return std::min(d.day(), QDate(y, m, 1).daysInMonth()); };
    switch (format_ ? format_->fields[size_t(field_)] : Field::Day) {
      case Field::WeekDay:
      case Field::Day: d = QDate(d.year(), d.month(), round(d.day(), 1, d.daysInMonth())); break;
      case Field::Month: {
        const int m = round(d.month(), 1, 12);
        d = QDate(d.year(), m, dayIn(d.year(), m));
        break;
      }
      case Field::Year: {
        const int y = std::clamp(d.year() + steps, 1, 9999);
        d = QDate(y, d.month(), dayIn(y, d.month()));
        break;
      }
      case Field::Hour: t = QTime(round(t.hour(), 0, 23), t.minute(), t.second(), t.msec()); break;
      case Field::Minute: t = QTime(t.hour(), round(t.minute(), 0, 59), t.second(), t.msec()); break;
      case Field::Second: t = QTime(t.hour(), t.minute(), round(t.second(), 0, 59), t.msec()); break;
    }
    putValue(std::clamp(QDateTime(d, t, Qt::UTC), kFirst, kLast));
    refresh();
    selectField(field_);
  }
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

  void focusInEvent(QFocusEvent* e) override {
    asEditor([&] { QDateTimeEdit::focusInEvent(e); });
    // Reached with the keyboard (or given the focus by the program), the picker shows its first
    // field selected, or its last one when Shift+Tab came back into it.
    if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::OtherFocusReason)
      selectField(vep::detail::input().keys.Contains(ssShift) ? count() - 1 : 0);
    else if (e->reason() == Qt::BacktabFocusReason)
      selectField(count() - 1);
  }

  // Leaving the picker ends the typing; a typed date that does not exist stays shown, to be refused
  // when the date is taken.
  void focusOutEvent(QFocusEvent* e) override {
    advanced_ = false;
    finishField();
    if (!held_) dayTyped_ = false;
    asEditor([&] { QDateTimeEdit::focusOutEvent(e); });
  }

  // A window shown again (a dialog opened once more) shows the picker's value from its first field.
  void showEvent(QShowEvent* e) override {
    QDateTimeEdit::showEvent(e);
    if (e->spontaneous()) return;  // a window restored by the user keeps its field
    reset();
    selectField(0);
  }

  void mousePressEvent(QMouseEvent* e) override {
    pressed();
    asEditor([&] { QDateTimeEdit::mousePressEvent(e); });
  }
  void wheelEvent(QWheelEvent* e) override {
    pressed();
    asEditor([&] { QDateTimeEdit::wheelEvent(e); });
  }

 private:
  int count() const { return format_ ? int(format_->fields.size()) : 0; }

  int dayField() const {
    const auto day = std::find(format_->fields.begin(), format_->fields.end(), Field::Day);
    return day == format_->fields.end() ? -1 : int(day - format_->fields.begin());
  }

  // The field to which Tab (forward) or Shift+Tab moves; -1 past either end.
  int nextField(bool forward) const {
    const int i = field_ + (forward ? 1 : -1);
    return i >= 0 && i < count() ? i : -1;
  }

  // The texts of the fields as shown; none when a name in the text holds the separator itself.
  QStringList fields() const {
    const QStringList parts = lineEdit()->text().split(format_->separator);
    return parts.size() == count() ? parts : QStringList();
  }

  int fieldAt(int position) const {
    const QStringList parts = fields();
    if (parts.isEmpty()) return std::clamp(currentSectionIndex(), 0, std::max(0, count() - 1));
    int start = 0;
    for (int k = 0; k < count(); ++k) {
      const int end = start + int(parts[k].size());
      if (position <= end) return k;
      start = end + 1;
    }
    return count() - 1;
  }

  void selectField(int i) {
    if (i < 0 || i >= count()) return;
    field_ = i;
    const QStringList parts = fields();
    // The editor hears nothing of the caret's moves: its own idea of the field is not used.
    const QSignalBlocker block(lineEdit());
    if (parts.isEmpty()) {
      setCurrentSectionIndex(i);
      setSelectedSection(sectionAt(i));
      return;
    }
    int start = 0;
    for (int k = 0; k < i; ++k) start += int(parts[k].size()) + 1;
    const int length = int(parts[i].size());
    // Selected from its end back to its start: the caret stands in the field, not on the separator
    // after it.
    lineEdit()->setSelection(start + length, -length);
  }

  // The date shown: the typed one while it does not exist, else the value's.
  TypedDate shown() const {
    if (held_) return *held_;
    const QDate d = value().date();
    return {d.year(), d.month(), d.day()};
  }

  // Writes the text: the value's, with the typed date that does not exist and the digits that form no
  // value yet in their fields. The editor is not told: its value stays the last one it took.
  void refresh() {
    const QDateTime value = this->value();
    QString text = textFromDateTime(value);
    if (held_ || pending_) {
      const TypedDate d = shown();
      const QDate within(d.year, d.month, std::min(d.day, d.daysInMonth()));
      text = textFromDateTime(QDateTime(within, value.time(), Qt::UTC));
      QStringList parts = text.split(format_->separator);
      if (parts.size() == count()) {
        for (int k = 0; k < count(); ++k) {
          const Field f = format_->fields[size_t(k)];
          if (held_ && f == Field::WeekDay) parts[k].clear();  // a day that does not exist has no weekday
          if (held_ && f == Field::Day) parts[k] = QString::number(d.day);
          if (pending_ && k == typedField_) parts[k] = typed_;
        }
        text = parts.join(format_->separator);
      }
    }
    show(text);
  }

  void show(const QString& text) {
    if (lineEdit()->text() == text) return;
    const QSignalBlocker block(lineEdit());
    ownText_ = true;
    lineEdit()->setText(text);
    ownText_ = false;
  }

  // The text the picker writes itself stands as written: the editor's own check would read a year typed
  // in part ("0") and write it out whole ("0000").
  QValidator::State validate(QString& input, int& pos) const override {
    return ownText_ ? QValidator::Intermediate : QDateTimeEdit::validate(input, pos);
  }

  // Runs one of the editor's own handlers on the value's text, which it reads and may rewrite.
  template <class F>
  void asEditor(F&& handler) {
    show(textFromDateTime(dateTime()));
    handler();
    refresh();
  }

  void typeDigit(int digit) {
    if (count() == 0) return;
    advanced_ = false;
    int i = field_;
    // The day of the week follows from the date: digits typed on its name go to the day.
    if (format_->fields[size_t(i)] == Field::WeekDay) i = dayField();
    if (i < 0) return;
    if (i != typedField_) {
      finishField();
      typedField_ = i;
      before_ = {held_, dayTyped_, value()};
    }
    const Field f = format_->fields[size_t(i)];
    const QString typed = typed_ + QChar('0' + digit);
    const int value = typed.toInt();
    // A day may be typed before the month and year it needs: it takes any day of the longest month.
    int low = 0, high = 59;
    switch (f) {
      case Field::Day: low = 1, high = 31; break;
      case Field::Month: low = 1, high = 12; break;
      case Field::Year: low = 1, high = 9999; break;
      case Field::Hour: high = 23; break;
      default: break;
    }
    const int width = f == Field::Year ? 4 : 2;
    // Full once it holds all its digits, or when one more would always go past the top.
    const bool full = typed.size() >= width || (f != Field::Year && value * 10 > high);
    if (value > high) return;
    if (value < low || (f == Field::Year && !full)) {
      if (full) return;
      typed_ = typed;  // no value yet: shown as typed until more digits come
      pending_ = true;
      refresh();
      selectField(i);
      return;
    }
    if (!take(f, value)) return;
    typed_ = typed;
    pending_ = false;
    if (!full) {
      refresh();
      selectField(i);
      return;
    }
    forgetDigits();
    refresh();
    if (i + 1 < count()) {
      selectField(i + 1);
      advanced_ = true;
    } else if (held_) {
      refuse();
    } else {
      selectField(i);
    }
  }

  // Puts the value typed into field f; false when the date it makes lies outside the picker's range.
  bool take(Field f, int value) {
    const QDateTime now = this->value();
    TypedDate d = shown();
    QTime t = now.time();
    switch (f) {
      case Field::Day: d.day = value; break;
      case Field::Month: d.month = value; break;
      case Field::Year: d.year = value; break;
      case Field::Hour: t = QTime(value, t.minute(), t.second(), t.msec()); break;
      case Field::Minute: t = QTime(t.hour(), value, t.second(), t.msec()); break;
      case Field::Second: t = QTime(t.hour(), t.minute(), value, t.msec()); break;
      case Field::WeekDay: return false;
    }
    // A typed day is held for the month or year to come; one not typed is pulled into a shorter month.
    const bool typedDay = dayTyped_ || f == Field::Day;
    if (!typedDay) d.day = std::min(d.day, d.daysInMonth());
    const QDateTime within(QDate(d.year, d.month, std::min(d.day, d.daysInMonth())), t, Qt::UTC);
    if (!within.isValid() || within < kFirst || within > kLast) return false;
    dayTyped_ = typedDay;
    if (d.exists()) {
      held_.reset();
      putValue(QDateTime(QDate(d.year, d.month, d.day), t, Qt::UTC));
    } else {
      // Shown as typed; the value is the one the field had before it was typed.
      held_ = d;
      if (this->value() != before_.value) putValue(before_.value);
    }
    return true;
  }

  // No field is being typed any more; true when its digits stood in the text without a value.
  bool forgetDigits() {
    typedField_ = -1;
    typed_.clear();
    return std::exchange(pending_, false);
  }

  // The digits typed into the field end: those that form no value yet are dropped.
  void finishField() {
    if (typedField_ >= 0 && forgetDigits()) refresh();
  }

  // Backspace and Delete: the field being typed gets back what it held before its digits.
  void undoField() {
    if (typedField_ < 0) return;
    const int i = typedField_;
    forgetDigits();
    held_ = before_.held;
    dayTyped_ = before_.dayTyped;
    if (value() != before_.value) putValue(before_.value);
    refresh();
    selectField(i);
  }

  // Everything typed gives way to the value.
  void reset() {
    forgetDigits();
    held_.reset();
    dayTyped_ = false;
    advanced_ = false;
    refresh();
  }

  // Sets the value, held in the editor as value() tells. A value moved to another cycle whose time the
  // editor already holds is a change all the same.
  void putValue(const QDateTime& v) {
    int shift = 0;
    while (v.addYears(shift) < minimumDateTime()) shift += 400;
    const bool moved = shift != shift_;
    shift_ = shift;
    const QDateTime held = shift != 0 ? v.addYears(shift) : v;
    if (moved && held == dateTime())
      Q_EMIT dateTimeChanged(held);
    else
      setDateTime(held);
  }

  static inline const QDateTime kFirst{QDate(1, 1, 1), QTime(0, 0), Qt::UTC};
  static inline const QDateTime kLast{QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC};
  int shift_ = 0;               // years the editor holds the value later (see value())
  bool ownText_ = false;        // the picker is writing its text
  const PickerFormat* format_ = nullptr;
  int field_ = 0;               // the field selected, which digits go to
  int typedField_ = -1;         // the field being typed; -1 when none
  QString typed_;               // its digits so far
  bool pending_ = false;        // they form no value yet and stand in the text as typed
  std::optional<TypedDate> held_;  // a typed date that does not exist, shown instead of the value
  bool dayTyped_ = false;       // the day was typed since the picker took the focus: it is held
  bool advanced_ = false;       // the last key filled a field and moved on to the next
  // What the field being typed replaced: its digits are undone to this.
  struct {
    std::optional<TypedDate> held;
    bool dayTyped = false;
    QDateTime value;
  } before_;
};

void FieldLineEdit::mousePressEvent(QMouseEvent* e) {
  picker_->pressed();
  QLineEdit::mousePressEvent(e);
}

void FieldLineEdit::mouseReleaseEvent(QMouseEvent* e) {
  QLineEdit::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton) picker_->clicked();
}
}  // namespace

TDateTimePicker::TDateTimePicker(TComponent* AOwner)
    : WidgetControl(AOwner, make<PickerEdit>(), DLGC_WANTARROWS | DLGC_WANTCHARS) {
  SetBounds(0, 0, 186, 21);
  auto* e = static_cast<PickerEdit*>(Widget());
  e->setMinimumDateTime(QDateTime(QDate(1752, 9, 14), QTime(0, 0), Qt::UTC));
  e->setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
  e->setDateTime(toQt(Now()));
  applyFormat();
  QObject::connect(e, &QDateTimeEdit::dateTimeChanged, [this](const QDateTime&) {
    vep::detail::guarded([&] {
      if (Alive() && OnChange) OnChange(this);
    });
  });
}

void TDateTimePicker::applyFormat() {
  auto* e = static_cast<PickerEdit*>(Widget());
  // Fixed formats: the order of the fields never depends on the locale.
  if (kind_ == dtkTime)
    e->setFormat(kTimeFormat);
  else
    e->setFormat(dateFormat_ == dfLong ? kLongDateFormat : kShortDateFormat);
}

// Tab moves from field to field inside the picker; past its first or last field the form moves the
// focus on, unless the picker shows a typed date that does not exist.
void TDateTimePicker::Dispatch(TMessage& Message) {
  auto* e = static_cast<PickerEdit*>(Widget());
  const bool tab = (Message.Msg == CM_WANTSPECIALKEY || Message.Msg == WM_KEYDOWN) && Message.WParam == VK_TAB;
  const TShiftState shift = KeyDataToShiftState(Message.LParam);
  if (!tab || shift.Contains(ssCtrl) || shift.Contains(ssAlt)) {
    WidgetControl::Dispatch(Message);
    return;
  }
  const bool forward = !shift.Contains(ssShift);
  if (Message.Msg == CM_WANTSPECIALKEY) {
    Message.Result = e->takesTab(forward) ? 1 : 0;
    return;
  }
  WidgetControl::Dispatch(Message);  // the key handlers first
  if (Message.Result != 0 || Message.WParam != VK_TAB) return;
  e->tab(forward);
  Message.Result = 1;
}

bool TDateTimePicker::ValidateTypedDate() {
  auto* e = static_cast<PickerEdit*>(Widget());
  if (e->takeTyped()) return true;
  if (CanFocus()) SetFocus();
  e->refuse();
  return false;
}

void TDateTimePicker::SetKind(TDateTimeKind v) {
  kind_ = v;
  applyFormat();
}

void TDateTimePicker::SetDateFormat(TDTDateFormat v) {
  dateFormat_ = v;
  applyFormat();
}

TDateTime TDateTimePicker::DateTime() const {
  return fromQt(static_cast<PickerEdit*>(Widget())->value());
}
void TDateTimePicker::SetDateTime(TDateTime v) {
  static_cast<PickerEdit*>(Widget())->setValue(toQt(v));
}
TDateTime TDateTimePicker::Date() const { return std::trunc(DateTime()); }
void TDateTimePicker::SetDate(TDateTime v) { SetDateTime(dayAndTime(std::trunc(v), Time())); }
TDateTime TDateTimePicker::Time() const {
  const TDateTime dt = DateTime();
  return std::fabs(dt - std::trunc(dt));
}
void TDateTimePicker::SetTime(TDateTime v) { SetDateTime(dayAndTime(Date(), std::fabs(v - std::trunc(v)))); }
