// The texts a control shows and the room each has: the layer's own controls report what their
// paint draws, the toolkit's widgets what their style lays out.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLayout>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

#include "platform/controls.h"
#include "platform/graphics/internal.h"
#include "platform/stdctrls.h"

namespace {

using vep::testing::ShownText;

TRect rectOf(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// A button's label where its style puts it: the text's box aligned in the contents area the style
// gives the label, which is also all the room the style lets it show in.
void buttonText(QAbstractButton* b, QPoint offset, QRect limit, std::vector<ShownText>& out) {
  if (b->text().isEmpty() || b->isHidden()) return;
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  const bool push = !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b);
  const QStyle::SubElement part = qobject_cast<QCheckBox*>(b)      ? QStyle::SE_CheckBoxContents
                                  : qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                                                   : QStyle::SE_PushButtonContents;
  const QRect area = b->style()->subElementRect(part, &opt, b);
  const QSize size = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
  const Qt::Alignment align = push ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
  const QRect box = QStyle::alignedRect(b->layoutDirection(), align, size, area);
  const QRect room = (area & b->rect()).translated(offset) & limit;
  out.push_back({b->text().toStdString(), rectOf(box.translated(offset)), rectOf(room)});
}

void widgetTexts(QWidget* w, std::vector<ShownText>& out) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    buttonText(b, {}, w->rect(), out);
    return;
  }
  auto* group = qobject_cast<QGroupBox*>(w);
  if (!group) return;
  if (QLayout* l = group->layout()) l->activate();
  if (!group->title().isEmpty()) {
    QStyleOptionGroupBox opt;
    opt.initFrom(group);
    opt.text = group->title();
    opt.textAlignment = group->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.lineWidth = 1;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
    const QSize size = group->fontMetrics().size(Qt::TextShowMnemonic, group->title());
    const QRect box = QStyle::alignedRect(group->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, size, label);
    out.push_back({group->title().toStdString(), rectOf(box), rectOf(group->rect())});
  }
  // The items: each inside the group's frame.
  for (QAbstractButton* b : group->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
    buttonText(b, b->pos(), group->contentsRect(), out);
}

}  // namespace

bool vep::testing::ShownText::fits() const {
  return box.Left >= room.Left && box.Top >= room.Top && box.Right <= room.Right && box.Bottom <= room.Bottom;
}

std::vector<ShownText> vep::testing::shownTexts(TControl* Control) {
  std::vector<ShownText> out;
  if (!Control) return out;
  if (auto* wrapped = dynamic_cast<WidgetControl*>(Control)) {
    wrapped->Widget()->ensurePolished();
    widgetTexts(wrapped->Widget(), out);
    return out;
  }
  // The layer's own drawing: the control paints into a bitmap of its size, and every line of text
  // drawn is noted with the room its context let it show in.
  TBitmap bmp(std::max(1, Control->Width()), std::max(1, Control->Height()), pf32bit);
  TCanvas dc(&bmp);
  auto& observer = vep::gfx::detail::textObserver();
  observer = [&out](const std::string& text, const TRect& box, const TRect& room) {
    // Drawn wholly outside its room (a parent's painting behind the control), it does not show.
    if (box.Right > room.Left && box.Left < room.Right && box.Bottom > room.Top && box.Top < room.Bottom)
      out.push_back({text, box, room});
  };
  try {
    Control->Perform(WM_PAINT, WPARAM(&dc), 0);
  } catch (...) {
    observer = nullptr;
    throw;
  }
  observer = nullptr;
  return out;
}
