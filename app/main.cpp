// Entry point of the renamer: the main window, the corrected-date dialog and the message loop.
#include <exception>

#include "app/fDateVEP.h"
#include "app/fmainVEP.h"
#include "platform/forms.h"

int main() {
  try {
    Application->Initialize();
    Application->ShowMainFormOnTaskbar = true;
    Application->Title = "VEP Picture Renamer";
    Form1 = new TForm1(Application);  // the application owns and frees both
    formDateVEP = new TformDateVEP(Application);
    Application->Run();
  } catch (const std::exception& e) {
    Application->ShowException(e);
    return 1;
  }
  return 0;
}
