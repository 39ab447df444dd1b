#pragma once
// fDateVEP: the small dialog that sets one picture's corrected date and time by hand.
#include "controls/RzButton.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

class TformDateVEP : public TForm {
 public:
  explicit TformDateVEP(TComponent* AOwner);

  TLabel* Label6 = nullptr;
  TLabel* LabelFn = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* LabelOldDT = nullptr;
  TLabel* Label1 = nullptr;
  TDateTimePicker* DateTimePicker_Date = nullptr;
  TLabel* Label2 = nullptr;
  TDateTimePicker* DateTimePicker_Time = nullptr;
  TRzBitBtn* RzBitBtn1 = nullptr;
  TRzBitBtn* RzBitBtn2 = nullptr;

  // Sets the pickers from the old date's text (day/month/year hours:minutes:seconds); a text that is
  // no date is reported and changes nothing.
  void LabelOldDTClick(TObject* Sender);
  // OK closes the dialog only on dates that exist.
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  // The picked date and time.
  TDateTime PickedDateTime() const;
};

extern TformDateVEP* formDateVEP;
