// Static set-up of the vector-object layer: its clipboard format, the text
// shortcuts the memo editor obeys, and the list of extended-object classes.
#include "imaging/view/ievect.h"
#include "platform/dialogs.h"

namespace ie {
uint32_t vectClipboardFormat = 0;
}

// Starts null and is null again after IEVectStaticFinal; both lookups below treat null as an empty
// list.
std::vector<TIEVExtendedClassEntry>* IEVectExtendedClasses = nullptr;

void IEVectStaticInit() {
  ie::vectClipboardFormat = RegisterClipboardFormat("VARADIV VECT");
  IEVectShortCuts = {TShortCut(scCtrl | 'L'), TShortCut(scCtrl | 'E'), TShortCut(scCtrl | 'R'), TShortCut(scCtrl | 'J'),
                     TShortCut(scCtrl | 'C'), TShortCut(scCtrl | 'X'), TShortCut(scCtrl | 'V'), TShortCut(scCtrl | 'F'),
                     TShortCut(scCtrl | 'B'), TShortCut(scCtrl | 'I'), TShortCut(scCtrl | 'U'), TShortCut(scCtrl | 'G')};
  // A repeated call keeps the existing list and its entries instead of leaking them.
  if (!IEVectExtendedClasses) IEVectExtendedClasses = new std::vector<TIEVExtendedClassEntry>;
}

void IEVectStaticFinal() {
  delete IEVectExtendedClasses;
  // Nulling the pointer lets a later IEVectStaticInit allocate afresh and makes a second final
  // call harmless.
  IEVectExtendedClasses = nullptr;
}

TIEVExtendedObject* IEVectCreateExtendedObject(const std::string& Name) {
  if (!IEVectExtendedClasses) return nullptr;
  // The first exact name match decides: if its Create is null the result is null, even when a
  // later entry has the same name.
  for (const TIEVExtendedClassEntry& e : *IEVectExtendedClasses)
    if (e.Name == Name) return e.Create ? e.Create() : nullptr;
  return nullptr;
}

// Reverse lookup that identifies a class by its Create value, so entries sharing one yield the
// first one's name; an empty string means no match.
std::string IEVectFindExtendedClassName(TIEVExtendedObjectClass Class) {
  if (!IEVectExtendedClasses) return {};
  for (const TIEVExtendedClassEntry& e : *IEVectExtendedClasses)
    if (e.Create == Class) return e.Name;
  return {};
}
