// Several clipboard formats set together.
#include "platform/clipboarditems.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/controls/internal.h"

namespace {
// The MIME type a registered format travels under belongs to TClipboard: it is read back from
// the clipboard after TClipboard put the format there alone, so both always agree.
QString mimeTypeOf(TClipboardFormat format) {
  Clipboard()->SetData(format, {});
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  const QStringList types = d ? d->formats() : QStringList();
  return types.isEmpty() ? QString() : types.front();
}
}  // namespace

void SetClipboardItems(const std::vector<TClipboardItem>& Items) {
  vep::detail::ensureQtApplication();
  auto* d = new QMimeData();
  for (const TClipboardItem& item : Items) {
    const QByteArray bytes(reinterpret_cast<const char*>(item.Data.data()), qsizetype(item.Data.size()));
    if (item.Format == CF_TEXT || item.Format == CF_UNICODETEXT) {
      d->setText(QString::fromUtf8(bytes));
      continue;
    }
    const QString type = mimeTypeOf(item.Format);
    if (!type.isEmpty()) d->setData(type, bytes);
  }
  QGuiApplication::clipboard()->setMimeData(d);
}
