// Loads on worker threads: when an operation goes to a worker, the list of
// running workers, events posted to the view's window, failures on a worker,
// and a destructor that waits. A stand-in GIF frame source holds the worker
// inside its read until the test lets it go, so nothing depends on timing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "imaging/formats/giffilter.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/view/varadivview.h"
#include "platform/forms.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

// Where the worker waits until the test opens it.
class Gate {
 public:
  void enterAndWait() {
    std::unique_lock<std::mutex> lock(m_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return entered_ > 0; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool open_ = false;
};

// A one-frame GIF source that waits at the gate and notes what the worker sees.
struct HeldGif {
  static inline Gate* gate = nullptr;
  static inline TVaradIvIO* io = nullptr;
  static inline std::atomic<bool>* destroyed = nullptr;
  // Written on the worker before it leaves the read, read after the wait for it.
  static inline bool onWorker = false;
  static inline int listed = 0;
  static inline bool sawDestroyed = false;
  static inline std::thread::id thread;

  static void read(TStream&, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& Params, TIEProgressContext&,
                   bool, TIEMask*&, bool) {
    gate->enterAndWait();
    onWorker = io->InIOThread();
    {
      std::lock_guard<std::mutex> lock(io->ThreadLock);
      listed = io->IOThreads.Count();
    }
    thread = std::this_thread::get_id();
    if (destroyed) sawDestroyed = *destroyed;
    FrameCount = 1;
    Params.GIFScreenWidth = 3;
    Params.GIFScreenHeight = 2;
    Bitmap->Allocate(3, 2, ie24RGB);
    Bitmap->Fill(0);
  }

  explicit HeldGif(TVaradIvIO* component) {
    gate = &gate_;
    io = component;
    destroyed = nullptr;
    onWorker = sawDestroyed = false;
    listed = 0;
    thread = {};
    ie::detail::gifFrameReader = read;
  }
  ~HeldGif() { ie::detail::gifFrameReader = IEReadGIF; }
  Gate gate_;
};

int listed(TVaradIvIO& io) {
  std::lock_guard<std::mutex> lock(io.ThreadLock);
  return io.IOThreads.Count();
}

TEST(IOWorker, AComponentWithItsOwnBitmapLoadsAtOnce) {
  TempFolder folder;
  folder.write("a.jpg", jpegFile(6, 4));
  TVaradIvIO io(nullptr);
  io.AsyncMode = true;
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromFile(folder.file("a.jpg"));
  EXPECT_EQ(finished, 1) << "finished before the call returned";
  EXPECT_EQ(listed(io), 0);
  EXPECT_EQ(io.IEBitmap->GetWidth(), 6);
}

TEST(IOWorker, ACallersBitmapIsLoadedOnOneWorker) {
  TempFolder folder;
  folder.write("anim.gif", bytesOf("GIF89a"));
  TIEBitmap mine;
  TVaradIvIO io(nullptr);
  io.AttachIEBitmap(&mine);
  io.AsyncMode = true;
  HeldGif gif(&io);
  std::atomic<int> finished{0};
  std::thread::id finishedOn;
  io.OnFinishWork = [&](TObject*) {
    finishedOn = std::this_thread::get_id();
    ++finished;
  };
  // The dispatch hands the GIF load to a worker; the load it runs there starts no other.
  io.LoadFromFile(folder.file("anim.gif"));
  gif.gate_.waitEntered();
  EXPECT_EQ(listed(io), 1);
  EXPECT_EQ(finished.load(), 0);
  gif.gate_.open();
  io.WaitThreads(false);
  EXPECT_EQ(listed(io), 0);
  EXPECT_TRUE(HeldGif::onWorker);
  EXPECT_EQ(HeldGif::listed, 1) << "one worker for the nested calls";
  EXPECT_NE(HeldGif::thread, std::this_thread::get_id());
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(finishedOn, HeldGif::thread) << "no view to post to: the event runs on the worker";
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(mine.GetWidth(), 3);
  EXPECT_EQ(io.Params->FileName, folder.file("anim.gif"));
}

TEST(IOWorker, AViewWithAWindowGetsTheFinishAsAMessage) {
  Application->Initialize();
  TempFolder folder;
  folder.write("anim.gif", bytesOf("GIF89a"));
  TWinControl parent(nullptr);
  TVaradIvView view(nullptr);
  view.SetParent(&parent);
  TVaradIvIO io(nullptr);
  io.SetAttachedVaradIv(&view);
  io.AsyncMode = true;
  HeldGif gif(&io);
  std::atomic<int> direct{0};
  io.OnFinishWork = [&](TObject*) { ++direct; };
  int viewFinished = 0;
  std::thread::id viewFinishedOn;
  view.SetOnFinishWork([&](TObject*) {
    viewFinishedOn = std::this_thread::get_id();
    ++viewFinished;
  });
  EXPECT_EQ(io.LoadFromFileGIF(folder.file("anim.gif")), -1) << "returns at once";
  gif.gate_.waitEntered();
  EXPECT_EQ(listed(io), 1);
  gif.gate_.open();
  while (viewFinished == 0) {
    Application->ProcessMessages();
    std::this_thread::yield();
  }
  io.WaitThreads(false);
  EXPECT_EQ(listed(io), 0);
  EXPECT_EQ(viewFinished, 1);
  EXPECT_EQ(viewFinishedOn, std::this_thread::get_id()) << "on the main thread, through IEM_FINISHWORK";
  EXPECT_EQ(direct.load(), 0) << "not called on the worker";
  EXPECT_EQ(view.GetIEBitmap()->GetWidth(), 3);
  Application->ProcessMessages();
  view.SetParent(nullptr);
}

// Their stream or their result is gone when the call returns: these run at once whatever the mode.
TEST(IOWorker, BufferLoadsAndSourceTextRunAtOnce) {
  TempFolder folder;
  const Bytes jpeg = jpegFile(5, 3);
  TIEBitmap mine;
  TVaradIvIO io(nullptr);
  io.AttachIEBitmap(&mine);
  io.AsyncMode = true;
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromBuffer(jpeg.data(), int32_t(jpeg.size()), 0);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(listed(io), 0);
  EXPECT_EQ(mine.GetWidth(), 5);
  io.SaveToSourceText(folder.file("pic"), 3, 1);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(listed(io), 0);
  const Bytes text = folder.read("pic");
  const std::string head = "\\\\ Size=";
  ASSERT_GT(text.size(), head.size());
  const long size = std::strtol(reinterpret_cast<const char*>(text.data()) + head.size(), nullptr, 10);
  EXPECT_GT(size, 100) << "the whole encoding, not an empty one";
  EXPECT_GE(text.size(), size_t(size) * 5) << "every byte as 0xNN,";
}

TEST(IOWorker, AFailureOnAWorkerLeavesAbortingAndAnEmptyList) {
  TempFolder folder;
  TIEBitmap mine;
  TVaradIvIO io(nullptr);
  io.AttachIEBitmap(&mine);
  io.AsyncMode = true;
  std::atomic<int> finished{0};
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromFileJPEG(folder.file("missing.jpg"));  // the open raises on the worker
  io.WaitThreads(false);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(listed(io), 0);
  EXPECT_EQ(finished.load(), 1);
}

TEST(IOWorker, DestructionWaitsForTheWorkers) {
  TIEBitmap mine;
  auto* io = new TVaradIvIO(nullptr);
  io->AttachIEBitmap(&mine);
  io->AsyncMode = true;
  HeldGif gif(io);
  std::atomic<bool> destroyed{false};
  HeldGif::destroyed = &destroyed;
  ByteStream stream(bytesOf("GIF89a"));
  EXPECT_EQ(io->LoadFromStreamGIF(stream), -1);
  gif.gate_.waitEntered();
  std::thread deleter([&] {
    delete io;
    destroyed = true;
  });
  gif.gate_.open();
  deleter.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_FALSE(HeldGif::sawDestroyed) << "the component outlived its worker";
  EXPECT_EQ(mine.GetWidth(), 3) << "the load ran to its end";
}

}  // namespace
