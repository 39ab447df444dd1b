// Undo and redo of TVaradIvProc: two bounded stacks of saved states (image
// copies kept in temporary files, layer records in memory streams) and the
// restore by position.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/ievect.h"
#include "imaging/view/varadivview.h"

namespace {
void freeEntryObject(TObject* o) { delete o; }

// A memory stream filled by `write`; freed again when the writer throws.
template <typename Write>
TMemoryStream* writtenStream(Write&& write) {
  std::unique_ptr<TMemoryStream> stream(new TMemoryStream());
  write(*stream);
  return stream.release();
}
}  // namespace

bool TVaradIvProc::pushState(std::vector<Entry>& stack, TIEUndoSource Source, bool undo) {
  // A negative limit is no limit of its own: it saves nothing, as 0 does.
  if (undoLimit_ <= 0) return false;
  TObject* saved = nullptr;
  TVaradIvView* view = varadivView();
  switch (Source) {
    case ieuImage: {
      if (!bitmap_ || bitmap_->GetWidth() < 2 || bitmap_->GetHeight() < 2) return false;
      auto* copy = new TIEBitmap();
      copy->MinFileSize = 0;
      copy->Location = ieFile;  // undo copies live in temporary files, not in memory
      copy->Assign(bitmap_);
      copy->UndoTag = view ? view->LayersCurrent() : -1;
      saved = copy;
      break;
    }
    case ieuLayer:
    case ieuFullLayer: {
      if (!view) return false;
      auto* stream = new TMemoryStream();
      for (int i = 0; i < view->GetLayersCount(); ++i)
        view->GetLayer(i)->SaveToStream(*stream, Source == ieuFullLayer && i == view->LayersCurrent());
      saved = stream;
      break;
    }
    case ieuObject: {
      auto* vect = dynamic_cast<TVaradIvVect*>(view);
      if (!vect) return false;
      saved = writtenStream([&](TStream& s) { vect->SaveObjectsToStream(s); });
      break;
    }
    case ieuSelection: {
      if (!view) return false;
      saved = writtenStream([&](TStream& s) { view->SaveSelectionToStream(s); });
      break;
    }
    case ieuObjectsAndLayers: {
      if (!view) return false;
      // The vector layer keeps objects and layers together; a plain view has
      // only its layers, kept as raw pixels so the restore loses nothing.
      if (auto* vect = dynamic_cast<TVaradIvVect*>(view))
        saved = writtenStream([&](TStream& s) { vect->SaveObjectsAndLayersToStream(s, -1); });
      else
        saved = writtenStream([&](TStream& s) { view->LayersSaveToStream(s, -2); });
      break;
    }
    default: return false;
  }
  if (undo) {
    for (Entry& e : undoEvicted_) freeEntryObject(e.object);
    undoEvicted_.clear();
  }
  // Object snapshots are small, and an action that changes no object takes
  // its snapshot back: what it pushed out is kept until the next save.
  const bool keepEvicted = undo && Source == ieuObject;
  while (!stack.empty() && int64_t(stack.size()) >= undoLimit_) {
    if (keepEvicted)
      undoEvicted_.push_back(stack.front());
    else
      freeEntryObject(stack.front().object);
    stack.erase(stack.begin());
  }
  stack.push_back(Entry{saved, Source, std::string()});
  if (undo) lastSaved_ = saved;
  return true;
}

void TVaradIvProc::DiscardLastSaveUndo(TIEUndoSource Source) {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    if (it->source != Source) continue;
    if (it->object != lastSaved_ || !lastSaved_) break;
    freeEntryObject(it->object);
    undo_.erase(std::next(it).base());
    undo_.insert(undo_.begin(), undoEvicted_.begin(), undoEvicted_.end());
    undoEvicted_.clear();
    break;
  }
  lastSaved_ = nullptr;
}

void TVaradIvProc::SaveUndo(TIEUndoSource Source) {
  if (undoLimit_ <= 0) return;
  if (Source == ieuImage && !CheckPixelFormat(0)) return;
  lastSaveAdded_ = pushState(undo_, Source, true);
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

void TVaradIvProc::SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) {
  if (!bitmap_ || bitmap_->GetWidth() < 2 || bitmap_->GetHeight() < 2) return;
  lastSaveAdded_ = false;
  SaveUndo(Source);
  if (lastSaveAdded_ && !undo_.empty()) undo_.back().caption = Caption;
}

void TVaradIvProc::SaveRedo(TIEUndoSource Source) {
  if (undoLimit_ <= 0) return;
  if (Source == ieuImage && !CheckPixelFormat(0)) return;
  pushState(redo_, Source, false);
}

void TVaradIvProc::restore(const Entry& entry) {
  TVaradIvView* view = varadivView();
  switch (entry.source) {
    case ieuImage: {
      auto* saved = static_cast<TIEBitmap*>(entry.object);
      if (view && saved->UndoTag >= 0) {
        TIELayer* layer = view->GetLayer(std::min(saved->UndoTag, view->GetLayersCount() - 1));
        layer->Bitmap->Assign(saved);
      } else {
        bitmap_->Assign(saved);
      }
      Update();
      break;
    }
    case ieuLayer:
    case ieuFullLayer: {
      if (!view) return;
      auto* stream = static_cast<TMemoryStream*>(entry.object);
      stream->Seek(0, soBeginning);
      while (stream->Position() < stream->GetSize()) {
        int64_t start = stream->Position();
        int32_t length = 0;
        TIELayerGUID guid{};
        if (stream->Read(&length, 4) != 4 || length < 20 || stream->Read(guid.data(), 16) != 16) break;
        TIELayer* match = nullptr;
        for (int i = 0; i < view->GetLayersCount() && !match; ++i)
          if (view->GetLayer(i)->GUID == guid) match = view->GetLayer(i);
        stream->Seek(start, soBeginning);
        if (!match || !match->LoadFromStream(*stream)) stream->Seek(start + length, soBeginning);
      }
      view->Update();
      break;
    }
    case ieuObject: {
      auto* vect = dynamic_cast<TVaradIvVect*>(view);
      if (!vect) return;
      auto* stream = static_cast<TMemoryStream*>(entry.object);
      stream->Seek(0, soBeginning);
      vect->LoadObjectsFromStream(*stream);
      break;
    }
    case ieuSelection: {
      if (!view) return;
      auto* stream = static_cast<TMemoryStream*>(entry.object);
      stream->Seek(0, soBeginning);
      view->LoadSelectionFromStream(*stream, 1);  // clipped to the image
      break;
    }
    case ieuObjectsAndLayers: {
      if (!view) return;
      auto* stream = static_cast<TMemoryStream*>(entry.object);
      stream->Seek(0, soBeginning);
      if (auto* vect = dynamic_cast<TVaradIvVect*>(view))
        vect->LoadObjectsAndLayersFromStream(*stream);
      else
        view->LayersLoadFromStream(*stream);
      break;
    }
    default: break;
  }
}

void TVaradIvProc::Undo(bool SaveRedo_) { UndoAt(0, SaveRedo_); }

void TVaradIvProc::UndoAt(int Position, bool SaveRedo_) {
  if (!bitmap_ || Position < 0 || Position >= UndoCount()) return;
  const Entry& entry = undo_[size_t(UndoCount() - 1 - Position)];
  if (SaveRedo_) SaveRedo(entry.source);
  restore(entry);
}

void TVaradIvProc::Redo() { RedoAt(0); }

void TVaradIvProc::RedoAt(int Position) {
  if (!bitmap_ || Position < 0 || Position >= RedoCount()) return;
  restore(redo_[size_t(RedoCount() - 1 - Position)]);
}

void TVaradIvProc::ClearUndoAt(int Position) {
  if (Position < 0 || Position >= UndoCount()) return;
  auto it = undo_.begin() + (UndoCount() - 1 - Position);
  if (it->object == lastSaved_) lastSaved_ = nullptr;
  freeEntryObject(it->object);
  undo_.erase(it);
}

void TVaradIvProc::ClearOneRedo() {
  if (redo_.empty()) return;
  freeEntryObject(redo_.back().object);
  redo_.pop_back();
}

void TVaradIvProc::ClearAllUndo() {
  for (Entry& e : undo_) freeEntryObject(e.object);
  undo_.clear();
  for (Entry& e : undoEvicted_) freeEntryObject(e.object);
  undoEvicted_.clear();
  lastSaved_ = nullptr;
}

void TVaradIvProc::ClearAllRedo() {
  for (Entry& e : redo_) freeEntryObject(e.object);
  redo_.clear();
}

TIEUndoSource TVaradIvProc::GetUndoSource(int Index) const {
  return Index >= 0 && Index < UndoCount() ? undo_[size_t(Index)].source : ieuUnknown;
}

std::string TVaradIvProc::UndoCaptions(int Position) const {
  return Position >= 0 && Position < UndoCount() ? undo_[size_t(UndoCount() - 1 - Position)].caption : std::string();
}
