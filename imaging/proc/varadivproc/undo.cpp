// Undo and redo of TVaradIvProc: two bounded stacks of saved states (image
// copies kept in temporary files, layer records in memory streams) and the
// restore by position.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/core/ielayer.h"
#include "imaging/core/ieviewlink.h"
#include "imaging/proc/varadivproc.h"

namespace {
// The stacks hold their objects by raw pointer, so erasing an Entry frees nothing: whatever leaves
// a stack for good has to pass through here first. Bitmaps and memory streams are both deleted
// through TObject.
void freeEntryObject(TObject* o) { delete o; }

}  // namespace

// Takes the snapshot first and touches the stacks afterwards, so a save that fails leaves the
// entries as they were. The result is true only when an entry was really added. The back of a
// stack is its newest entry.
bool TVaradIvProc::pushState(std::vector<Entry>& stack, TIEUndoSource Source, bool undo) {
  // A negative limit is no limit of its own: it saves nothing, as 0 does.
  if (undoLimit_ <= 0) return false;
  refreshPicture();
  TObject* saved = nullptr;
  TIEView* view = varadivView();
  const ie::ViewLink& link = ie::viewLink();
  switch (Source) {
    case ieuImage: {
      if (!bitmap_ || bitmap_->GetWidth() < 2 || bitmap_->GetHeight() < 2) return false;
      auto* copy = new TIEBitmap();
      copy->MinFileSize = 0;
      copy->Location = ieFile;  // undo copies live in temporary files, not in memory
      copy->Assign(bitmap_);
      // Remembers which layer the pixels came from, so that restore can put them back there; -1
      // stands for no view and sends them to bitmap_.
      copy->UndoTag = view ? link.layersCurrent(view) : -1;
      saved = copy;
      break;
    }
    case ieuLayer:
    case ieuFullLayer:
    case ieuObject:
    case ieuSelection:
    case ieuObjectsAndLayers:
      // Layers, objects and selections are the view's: it writes their snapshot.
      if (!view || !(saved = link.saveState(view, Source))) return false;
      break;
    default: return false;
  }
  // The entries pushed out by the previous undo save can no longer be wanted back once a new
  // snapshot exists.
  if (undo) {
    for (Entry& e : undoEvicted_) freeEntryObject(e.object);
    undoEvicted_.clear();
  }
  // Object snapshots are small, and an action that changes no object takes
  // its snapshot back: what it pushed out is kept until the next save.
  const bool keepEvicted = undo && Source == ieuObject;
  // Makes room for one more: with a limit of 3 and 3 entries one goes, and with 5 entries, after
  // the limit was lowered, three go.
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

// Looks from the newest entry down for one of this source and removes it only if it is the very
// object saved last. With a limit of 3, saving object snapshot D over A, B, C leaves B, C, D with
// A set aside; discarding D gives A, B, C again.
void TVaradIvProc::DiscardLastSaveUndo(TIEUndoSource Source) {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    if (it->source != Source) continue;
    if (it->object != lastSaved_ || !lastSaved_) break;
    freeEntryObject(it->object);
    undo_.erase(std::next(it).base());
    undo_.insert(undo_.begin(), undoEvicted_.begin(), undoEvicted_.end());
    // Cleared without freeing, because undo_ owns these objects again.
    undoEvicted_.clear();
    break;
  }
  // Forgotten in every case, so a second call without a new save removes nothing.
  lastSaved_ = nullptr;
}

void TVaradIvProc::SaveUndo(TIEUndoSource Source) {
  if (undoLimit_ <= 0) return;
  if (Source == ieuImage && !CheckPixelFormat(0)) return;
  lastSaveAdded_ = pushState(undo_, Source, true);
  // The event fires even when pushState added nothing; lastSaveAdded_ tells the two apart.
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

void TVaradIvProc::SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) {
  refreshPicture();
  if (!bitmap_ || bitmap_->GetWidth() < 2 || bitmap_->GetHeight() < 2) return;
  // SaveUndo can return before it sets this flag, and a stale true would put the caption on an
  // older entry.
  lastSaveAdded_ = false;
  SaveUndo(Source);
  if (lastSaveAdded_ && !undo_.empty()) undo_.back().caption = Caption;
}

void TVaradIvProc::SaveRedo(TIEUndoSource Source) {
  if (undoLimit_ <= 0) return;
  if (Source == ieuImage && !CheckPixelFormat(0)) return;
  pushState(redo_, Source, false);
}

// Copies the state back and leaves the entry on its stack, so it can be restored again until one
// of the Clear methods drops it.
void TVaradIvProc::restore(const Entry& entry) {
  TIEView* view = varadivView();
  const ie::ViewLink& link = ie::viewLink();
  switch (entry.source) {
    case ieuImage: {
      refreshPicture();
      auto* saved = static_cast<TIEBitmap*>(entry.object);
      if (view && saved->UndoTag >= 0) {
        // Layers may have been removed since the save: a tag of 3 with two layers left goes to
        // layer 1.
        TIELayer* layer = link.layer(view, std::min(saved->UndoTag, link.layersCount(view) - 1));
        layer->Bitmap->Assign(saved);
      } else {
        bitmap_->Assign(saved);
      }
      Update();
      break;
    }
    case ieuLayer:
    case ieuFullLayer:
    case ieuObject:
    case ieuSelection:
    case ieuObjectsAndLayers:
      if (view) link.restoreState(view, entry.source, *static_cast<TMemoryStream*>(entry.object));
      break;
    default: break;
  }
}

void TVaradIvProc::Undo(bool SaveRedo_) { UndoAt(0, SaveRedo_); }

// Position counts back from the newest entry: with 5 entries, position 1 is index 3.
void TVaradIvProc::UndoAt(int Position, bool SaveRedo_) {
  if (!bitmap_ || Position < 0 || Position >= UndoCount()) return;
  const Entry& entry = undo_[size_t(UndoCount() - 1 - Position)];
  // Has to come before restore, which overwrites the state that redo is to bring back. It pushes
  // to redo_, so the reference into undo_ stays valid.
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
  // A later object could be allocated at the freed address and be mistaken for the last save.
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
  // Entries set aside go too, or a later discard could bring them back.
  for (Entry& e : undoEvicted_) freeEntryObject(e.object);
  undoEvicted_.clear();
  lastSaved_ = nullptr;
}

void TVaradIvProc::ClearAllRedo() {
  for (Entry& e : redo_) freeEntryObject(e.object);
  redo_.clear();
}

// Index counts from the oldest entry here, unlike the Position of UndoAt and UndoCaptions.
TIEUndoSource TVaradIvProc::GetUndoSource(int Index) const {
  return Index >= 0 && Index < UndoCount() ? undo_[size_t(Index)].source : ieuUnknown;
}

std::string TVaradIvProc::UndoCaptions(int Position) const {
  return Position >= 0 && Position < UndoCount() ? undo_[size_t(UndoCount() - 1 - Position)].caption : std::string();
}
