// Object undo (snapshots of all objects as IEV streams, in a list of the
// view's own or in the processing component's undo list) and the rendering
// of objects into a bitmap, the view's image included.
#include <memory>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"

void TVaradIvVect::ObjSaveUndo() {
  if (ObjUndoLimit <= 0) return;
  auto snapshot = std::make_unique<TMemoryStream>();
  SaveObjectsToStream(*snapshot);
  // What a full list pushes out is kept until the action ends: an action
  // that changes nothing puts it back.
  objUndoEvicted_.clear();
  while (!objUndo_.empty() && int64_t(objUndo_.size()) >= ObjUndoLimit) {
    objUndoEvicted_.push_back(std::move(objUndo_.front()));
    objUndo_.erase(objUndo_.begin());
  }
  objUndo_.push_back(std::move(snapshot));
  objUndoOwnPushed_ = true;
  if (OnSaveUndo) OnSaveUndo(this, ieuObject);
}

void TVaradIvVect::ObjClearUndo() {
  objUndo_.clear();
  objUndoEvicted_.clear();
  objUndoOwnPushed_ = false;
}

void TVaradIvVect::ObjClearLastUndo() {
  if (!objUndo_.empty()) objUndo_.pop_back();
  objUndoOwnPushed_ = false;
}

TMemoryStream* TVaradIvVect::ObjUndoStream(int Index) {
  if (Index < 0 || Index >= int(objUndo_.size())) return nullptr;
  TMemoryStream* s = objUndo_[size_t(Index)].get();
  s->SetPosition(0);
  return s;
}

void TVaradIvVect::SaveObjUndoStep() {
  objUndoTaken_ = ObjAutoUndo;
  objUndoOwnPushed_ = false;
  objUndoEvicted_.clear();
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == ieumSeparated) {
    ObjSaveUndo();
  } else if (TVaradIvProc* proc = GetProc()) {
    proc->SaveUndo(ieuObject);
  }
}

void TVaradIvVect::ObjUndoActionStart() {
  changedInAction_ = false;
  SaveObjUndoStep();
}

void TVaradIvVect::ObjUndoActionEnd() {
  if (!changedInAction_ && ObjAutoUndo && objUndoTaken_) {
    if (ObjUndoMode == ieumSeparated) {
      // Only the snapshot this action took goes, and what it pushed out of a
      // full list comes back: the list is as it was before the press.
      if (objUndoOwnPushed_ && !objUndo_.empty()) {
        objUndo_.pop_back();
        for (size_t i = 0; i < objUndoEvicted_.size(); ++i)
          objUndo_.insert(objUndo_.begin() + ptrdiff_t(i), std::move(objUndoEvicted_[i]));
      }
    } else if (TVaradIvProc* proc = GetProc()) {
      proc->DiscardLastSaveUndo(ieuObject);
    }
  }
  objUndoEvicted_.clear();
  objUndoOwnPushed_ = false;
  objUndoTaken_ = false;
}

void TVaradIvVect::DrawObjectsToBitmap(TIEBitmap* Bitmap, bool Antialias, int hobj) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  struct Restore {
    TVaradIvVect& v;
    bool supersampled, fast;
    ~Restore() {
      v.workBitmapDrawing_ = supersampled;
      v.fastDrawing_ = fast;
    }
  } restore{*this, workBitmapDrawing_, fastDrawing_};
  if (Antialias) workBitmapDrawing_ = true;
  fastDrawing_ = false;
  if (Bitmap->Location == ieTBitmap && Bitmap->GetPixelFormat() == ie24RGB) {
    DrawObjects(Bitmap, true, hobj, Antialias);
    return;
  }
  // Objects draw in colour on a 24-bit copy, which then takes the bitmap's
  // own format again.
  TIEBitmap work;
  work.Location = ieTBitmap;
  work.Assign(Bitmap);
  work.SetLocation(ieTBitmap);
  work.SetPixelFormat(ie24RGB);
  DrawObjects(&work, true, hobj, Antialias);
  work.SetPixelFormat(Bitmap->GetPixelFormat());
  Bitmap->Assign(&work);
}

void TVaradIvVect::CopyObjectsToBack(bool Antialias) {
  DrawObjectsToBitmap(GetIEBitmap(), Antialias, -3);
  Update();
  DoImageChange();
}
