// The program block: the application set up, the main window and the corrected-date dialog created,
// and their orderly end.
#include "app/fDateVEP.h"
#include "app/fmainVEP.h"

void CreateRenamerForms() {
  Application->Initialize();
  Application->ShowMainFormOnTaskbar = true;
  Application->Title = "VEP Picture Renamer";
  Form1 = new TForm1(Application);  // the application owns and frees both
  formDateVEP = new TformDateVEP(Application);
}

void FreeRenamerForms() {
  // Freed here, while the screen object and the toolkit still run: left to the exit handlers, the
  // forms would unregister from a screen object already gone.
  while (Application->ComponentCount() > 0) delete Application->Components(Application->ComponentCount() - 1);
  formDateVEP = nullptr;
}
