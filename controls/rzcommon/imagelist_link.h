#pragma once
// A control's image list: the control hears of the list's changes through a change link, and
// of its destruction through a free notification; both go with the list the control holds.
#include "platform/stdctrls.h"

namespace rz::detail {

// Takes the change link and the free notification back from List (none when null).
inline void unlinkImageList(TComponent* Owner, TCustomImageList* List, TChangeLink* Link) {
  if (!List) return;
  List->UnRegisterChanges(Link);
  List->RemoveFreeNotification(Owner);
}

// Makes List the one in Field, moving the change link and the free notification over to it;
// false when it is that one already.
inline bool linkImageList(TComponent* Owner, TCustomImageList*& Field, TCustomImageList* List, TChangeLink* Link) {
  if (List == Field) return false;
  unlinkImageList(Owner, Field, Link);
  Field = List;
  if (Field) {
    Field->RegisterChanges(Link);
    Field->FreeNotification(Owner);
  }
  return true;
}

}  // namespace rz::detail
