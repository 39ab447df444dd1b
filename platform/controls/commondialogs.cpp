// The font and colour dialogs.
#include "platform/commondialogs.h"

#include <QColorDialog>
#include <QFontDialog>

#include <algorithm>
#include <cmath>

#include "platform/controls/internal.h"

namespace vep::testing {
// Lets the user pick a font or a colour through Qt's dialogs. Both functions go the same way: a
// hook, when set, answers in place of the dialog; an invisible box counts as cancelled; otherwise
// the dialog opens on the current value. Without a hook, the argument is changed only after the
// user accepts, and the result says whether that happened.
std::function<bool(TFont& Font)> FontDialogHook;
std::function<bool(TColor& Color)> ColorDialogHook;
}  // namespace vep::testing

bool ChooseFontDialog(TFont& Font) {
  if (vep::testing::FontDialogHook) return vep::testing::FontDialogHook(Font);
  if (vep::detail::boxIsInvisible()) return false;
  QFont start(QString::fromStdString(ResolveFontFace(Font.Name())));
  // Negative heights are character heights in pixels, positive ones cell heights: both are
  // shown as the pixel size the dialog knows.
  start.setPixelSize(std::max(1, std::abs(Font.Height())));
  const TFontStyles style = Font.Style();
  start.setBold(style.Contains(fsBold));
  start.setItalic(style.Contains(fsItalic));
  start.setUnderline(style.Contains(fsUnderline));
  start.setStrikeOut(style.Contains(fsStrikeOut));
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, start);
  if (!ok) return false;
  Font.SetName(chosen.family().toStdString());
  // Qt gives a pixel size of -1 for a font set in points, which is then converted: 12 points at 96
  // pixels per inch become a height of -16.
  if (chosen.pixelSize() > 0)
    Font.SetHeight(-chosen.pixelSize());
  else
    Font.SetHeight(-int(std::lround(chosen.pointSizeF() * kScreenPixelsPerInch / 72.0)));
  TFontStyles s;
  if (chosen.bold()) s.Include(fsBold);
  if (chosen.italic()) s.Include(fsItalic);
  if (chosen.underline()) s.Include(fsUnderline);
  if (chosen.strikeOut()) s.Include(fsStrikeOut);
  Font.SetStyle(s);
  return true;
}

bool ChooseColorDialog(TColor& Color) {
  if (vep::testing::ColorDialogHook) return vep::testing::ColorDialogHook(Color);
  if (vep::detail::boxIsInvisible()) return false;
  const TColorRef rgb = ColorToRGB(Color);
  const QColor chosen = QColorDialog::getColor(QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
  if (!chosen.isValid()) return false;
  Color = RGB(chosen.red(), chosen.green(), chosen.blue());
  return true;
}
