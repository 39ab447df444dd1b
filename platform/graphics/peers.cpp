// The toolkit's own image drawing, as the benchmarks' peer.
#include "platform/peers.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace vep::peers {
// Wraps the pixel memory of two top-down bitmaps in QImage views, so QPainter writes the 24-bit
// source straight into the 32-bit destination, while the helpers cap the shared pool at one thread
// and run work there.
void ToolkitDrawImage(TBitmap& Dest32, const TBitmap& Source24) {
  if (Dest32.Empty() || Source24.Empty() || Dest32.BottomUp() || Source24.BottomUp()) return;
  QImage dst(Dest32.ScanLine(0), Dest32.Width(), Dest32.Height(), Dest32.RowBytes(), QImage::Format_RGB32);
  const QImage src(Source24.ScanLine(0), Source24.Width(), Source24.Height(), Source24.RowBytes(),
                   QImage::Format_BGR888);
  QPainter p(&dst);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, src);
}

void ToolkitOneThread() { QThreadPool::globalInstance()->setMaxThreadCount(1); }

void ToolkitRunOnWorker(const std::function<void()>& Work) {
  QThreadPool* pool = QThreadPool::globalInstance();
  QSemaphore done;
  pool->start([&] {
    Work();
    done.release();
  });
  // Waiting here keeps the locals that the lambda captures by reference alive.
  done.acquire();
}
}  // namespace vep::peers
