// The component's worker threads: the rule that hands an operation to one,
// the worker that calls the operation again on itself, and the wait for all
// of them. A worker never waits for the main thread (its events are posted),
// so the wait in the destructor always ends.
#include <exception>

#include "imaging/io/varadivio/internal.h"

namespace ie::detail {
namespace {
thread_local const TVaradIvIO* tSynchronousFor = nullptr;
}  // namespace

SynchronousScope::SynchronousScope(const TVaradIvIO* Owner) : previous_(tSynchronousFor) { tSynchronousFor = Owner; }
SynchronousScope::~SynchronousScope() { tSynchronousFor = previous_; }
bool isSynchronousFor(const TVaradIvIO* Owner) { return Owner && tSynchronousFor == Owner; }
}  // namespace ie::detail

bool TVaradIvIO::startsWorker() const {
  return !OwnsBitmap && AsyncMode && !InIOThread() && !ie::detail::isSynchronousFor(this);
}

void TVaradIvIO::WaitThreads(bool SetAborting) {
  std::unique_lock<std::mutex> lock(ThreadLock);
  if (SetAborting) Aborting = true;
  threadsDone_.wait(lock, [this] { return IOThreads.Count() == 0; });
}

// ---------------------------------------------------------------------------
// The worker

TIEIOThread::TIEIOThread(TVaradIvIO* AOwner, uint8_t AShape, Method M)
    : Owner(AOwner), ThreadList(&AOwner->IOThreads), Shape(AShape), method_(M) {}

void TIEIOThread::start() {
  {
    std::lock_guard<std::mutex> lock(Owner->ThreadLock);
    ThreadList->Add(this);
  }
  try {
    // Not kept in the object: the worker may be done and gone before the
    // constructor of std::thread has returned here.
    std::thread([this] { Execute(); }).detach();
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(Owner->ThreadLock);
      ThreadList->Remove(this);
      Owner->threadsDone_.notify_all();
    }
    delete this;
    throw;
  }
}

void TIEIOThread::Execute() {
  ThreadId = std::this_thread::get_id();
  TVaradIvIO* owner = Owner;
  {
    ie::detail::IOWorkerScope scope(owner);
    try {
      switch (Shape) {
        case 0: (owner->*std::get<FileProc>(method_))(FileName); break;
        case 1: (owner->*std::get<StreamProc>(method_))(*Stream); break;
        case 2: (owner->*std::get<FileFunc>(method_))(FileName); break;
        case 4: (owner->*std::get<StreamFunc>(method_))(*Stream); break;
        case 5: (owner->*std::get<FileIntProc>(method_))(FileName, IntArg); break;
        case 6: (owner->*std::get<StreamIntProc>(method_))(*Stream, IntArg); break;
        case 8: (owner->*std::get<IntProc>(method_))(IndexArg); break;
        case 9: (owner->*std::get<FileArgs3Proc>(method_))(FileName, Arg1, Arg2, FlagArg); break;
        case 10: (owner->*std::get<FileProc>(method_))(Text); break;
        default: break;
      }
    } catch (...) {
      // The operations set Aborting themselves before their finish event;
      // it is written here only when one did not, so that nothing on the
      // main thread that already reads it after the finish sees it change.
      if (!owner->Aborting) owner->Aborting = true;
    }
  }
  std::lock_guard<std::mutex> lock(owner->ThreadLock);
  ThreadList->Remove(this);
  owner->threadsDone_.notify_all();
  // The owner may be destroyed as soon as the lock is let go; nothing of it is touched after.
  delete this;
}

void TIEIOThread::CreateFile(TVaradIvIO* Owner, FileProc M, const std::string& FileName) {
  auto* t = new TIEIOThread(Owner, 0, M);
  t->FileName = FileName;
  t->start();
}

void TIEIOThread::CreateStream(TVaradIvIO* Owner, StreamProc M, TStream& Stream) {
  auto* t = new TIEIOThread(Owner, 1, M);
  t->Stream = &Stream;
  t->start();
}

void TIEIOThread::CreateFileFunc(TVaradIvIO* Owner, FileFunc M, const std::string& FileName) {
  auto* t = new TIEIOThread(Owner, 2, M);
  t->FileName = FileName;
  t->start();
}

void TIEIOThread::CreateStreamFunc(TVaradIvIO* Owner, StreamFunc M, TStream& Stream) {
  auto* t = new TIEIOThread(Owner, 4, M);
  t->Stream = &Stream;
  t->start();
}

void TIEIOThread::CreateFileInt(TVaradIvIO* Owner, FileIntProc M, const std::string& FileName, int32_t IntArg) {
  auto* t = new TIEIOThread(Owner, 5, M);
  t->FileName = FileName;
  t->IntArg = IntArg;
  t->start();
}

void TIEIOThread::CreateStreamInt(TVaradIvIO* Owner, StreamIntProc M, TStream& Stream, int32_t IntArg) {
  auto* t = new TIEIOThread(Owner, 6, M);
  t->Stream = &Stream;
  t->IntArg = IntArg;
  t->start();
}

void TIEIOThread::CreateInt(TVaradIvIO* Owner, IntProc M, int32_t IndexArg) {
  auto* t = new TIEIOThread(Owner, 8, M);
  t->IndexArg = IndexArg;
  t->start();
}

void TIEIOThread::CreateFileArgs3(TVaradIvIO* Owner, FileArgs3Proc M, const std::string& FileName, int32_t Arg1,
                                  int32_t Arg2, bool FlagArg) {
  auto* t = new TIEIOThread(Owner, 9, M);
  t->FileName = FileName;
  t->Arg1 = Arg1;
  t->Arg2 = Arg2;
  t->FlagArg = FlagArg;
  t->start();
}

void TIEIOThread::CreateUnicode(TVaradIvIO* Owner, FileProc M, const std::string& Text) {
  auto* t = new TIEIOThread(Owner, 10, M);
  t->Text = Text;
  t->start();
}
