// The corrected-date dialog: file name, the old date (a click copies it into the pickers), a date and a
// time picker, OK and Cancel.
#include <exception>
#include <type_traits>

#include "app/X95.h"
#include "app/fDateVEP.h"

TformDateVEP* formDateVEP = nullptr;

namespace {
template <class C>
C* add(TformDateVEP* form, const char* name, const char* caption, int left, int top, int width, int height) {
  auto* c = new C(form);
  c->SetName(name);
  // A label keeps the room given here: sized to its first, empty caption it would show one character
  // of the file name and date set later.
  if constexpr (std::is_base_of_v<TCustomLabel, C>) c->SetAutoSize(false);
  c->SetBounds(left, top, width, height);
  c->SetParent(form);
  if (*caption) c->SetText(caption);
  return c;
}
}  // namespace

TformDateVEP::TformDateVEP(TComponent* AOwner) : TForm(AOwner) {
  SetText("Set Corrected Date");
  SetClientSize(280, 216);
  BorderStyle = bsDialogForm;
  Position = poMainFormCenter;
  Label6 = add<TLabel>(this, "Label6", "Filename :", 16, 16, 60, 13);
  LabelFn = add<TLabel>(this, "LabelFn", "", 80, 16, 190, 13);
  Label4 = add<TLabel>(this, "Label4", "Old DT :", 16, 40, 60, 13);
  LabelOldDT = add<TLabel>(this, "LabelOldDT", "", 80, 40, 190, 13);
  Label1 = add<TLabel>(this, "Label1", "Date :", 16, 72, 60, 13);
  DateTimePicker_Date = add<TDateTimePicker>(this, "DateTimePicker_Date", "", 80, 68, 186, 21);
  Label2 = add<TLabel>(this, "Label2", "Time :", 16, 104, 60, 13);
  DateTimePicker_Time = add<TDateTimePicker>(this, "DateTimePicker_Time", "", 80, 100, 186, 21);
  RzBitBtn1 = add<TRzBitBtn>(this, "RzBitBtn1", "OK", 56, 168, 80, 28);
  RzBitBtn2 = add<TRzBitBtn>(this, "RzBitBtn2", "Cancel", 148, 168, 80, 28);

  DateTimePicker_Date->SetKind(dtkDate);
  DateTimePicker_Date->SetDateFormat(dfLong);
  DateTimePicker_Time->SetKind(dtkTime);
  // Where the pickers stand until the user changes them; they keep their values between openings.
  const TDateTime start = EncodeDateTimeParts(2009, 10, 27, 16, 36, 33, 0);
  DateTimePicker_Date->SetDateTime(start);
  DateTimePicker_Time->SetDateTime(start);

  RzBitBtn1->SetModalResult(mrOk);
  RzBitBtn2->SetModalResult(mrCancel);
  // Return presses OK and Escape Cancel, wherever the focus stands.
  RzBitBtn1->SetDefault(true);
  RzBitBtn2->SetCancel(true);
  OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
  // Two-cell glyphs (up, disabled) drawn as the library draws its OK and Cancel kinds; the buttons
  // stay of the custom kind.
  RzBitBtn1->SetGlyph(BitBtnKindGlyph(bkOK));
  RzBitBtn2->SetGlyph(BitBtnKindGlyph(bkCancel));
  RzBitBtn1->SetCursor(crHandPoint);
  RzBitBtn2->SetCursor(crHandPoint);
  LabelOldDT->SetCursor(crHandPoint);
  LabelOldDT->OnClick = [this](TObject* s) { LabelOldDTClick(s); };
}

void TformDateVEP::LabelOldDTClick(TObject*) {
  try {
    const TDateTime date = ParseDisplayDateTime(LabelOldDT->Caption());
    DateTimePicker_Date->SetDate(date);
    DateTimePicker_Time->SetTime(date);
  } catch (const std::exception& e) {
    Application->HandleException(this, e);
  }
}

// OK takes the date and time shown: a typed date that does not exist (31 April) is refused in its
// picker, which selects the day for the user to type again.
void TformDateVEP::FormCloseQuery(TObject*, bool& CanClose) {
  if (ModalResult == mrOk)
    CanClose = DateTimePicker_Date->ValidateTypedDate() && DateTimePicker_Time->ValidateTypedDate();
}

TDateTime TformDateVEP::PickedDateTime() const {
  // Put together as a date text is read: before 30/12/1899 the day number is negative and the time of day
  // counts forward from it.
  int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0, millis = 0;
  DecodeDate(DateTimePicker_Date->Date(), year, month, day);
  DecodeTime(DateTimePicker_Time->Time(), hours, minutes, seconds, millis);
  return EncodeDateTimeParts(year, month, day, hours, minutes, seconds, millis);
}
