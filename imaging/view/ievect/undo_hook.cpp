// The undo steps that user actions take over the objects. Until the objects
// have a stream of their own there is nothing to snapshot: a press takes no
// step and a release has none to drop.
#include "imaging/view/ievect.h"

void TVaradIvVect::SaveObjUndoStep() {}

void TVaradIvVect::DiscardObjUndoStep() {}
