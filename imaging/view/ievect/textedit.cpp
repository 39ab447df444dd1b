// Texts and memos typed in place: the one-line edit over a text object and
// the memo editor over a memo object, placed and styled after the object at
// the current zoom, their keys, and the end of editing that gives the object
// its new text.
#include <algorithm>
#include <cmath>

#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"
#include "platform/sysutils.h"

using namespace ie::vect;

namespace {
// The width of a text in the edit's font, in view pixels.
int textWidth(TIEEdit* edit, const std::string& utf8) {
  TBitmap measure(1, 1);
  measure.Canvas()->Font()->Assign(edit->Font());
  return measure.Canvas()->TextWidth(utf8);
}
}  // namespace

TNotifyEvent TVaradIvVect::GetOnTextEditCursorMoved() const { return memoEdit_->OnSelChange; }

void TVaradIvVect::SetOnTextEditCursorMoved(TNotifyEvent Value) { memoEdit_->OnSelChange = std::move(Value); }

void TVaradIvVect::StartTextEditing(int hobj) {
  // The editors hold the object's text while it is edited: give it back before
  // they take another one, or what was typed would be lost.
  if (EditingObject >= 0) EndTextEditing();
  EditingObject = hobj;
  TIEVectObjectRec* r = GetObject(hobj);
  if (hobj < 0 || !r || !r->TextEditable || (r->Kind != okText && r->Kind != okMemo)) {
    EditingObject = -1;
    return;
  }
  if (r->Kind == okText) {
    // The text alone over the object: no frame around it.
    textEdit_->SetBorderStyle(bsNone);
    textEdit_->SetParent(this);
    UpdateTextEditor();
    textEdit_->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { TextEditKeyDown(s, k, sh); };
    textEdit_->OnChange = [this](TObject* s) { TextEditChange(s); };
    textAtStart_ = Cp1252ToUtf8(r->Text ? *r->Text : std::string());
    textEdit_->SetText(textAtStart_);
    textEdit_->SetVisible(true);
    if (textEdit_->CanFocus()) textEdit_->SetFocus();
  } else {
    memoEdit_->Background = GetBackBufferBitmap();
    memoEdit_->SetParent(this);
    memoEdit_->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { MemoKeyDown(s, k, sh); };
    // The object's buffers are handed over while it is edited, and come back at the end.
    memoEdit_->Chars = r->Text ? std::move(*r->Text) : std::string();
    memoEdit_->CharFormats = r->MemoCharFormats ? std::move(*r->MemoCharFormats) : std::vector<int32_t>();
    memoEdit_->Formats = std::move(r->MemoFormats);
    r->MemoFormats.clear();
    UpdateTextEditor();
    memoEdit_->InitFormats();
    memoEdit_->SetVisible(true);
    if (memoEdit_->CanFocus()) memoEdit_->SetFocus();
  }
  if (OnActivateTextEdit) OnActivateTextEdit(this);
}

void TVaradIvVect::UpdateTextEditor() {
  TIEVectObjectRec* r = EditingObject >= 0 ? GetObject(EditingObject) : nullptr;
  if (!r) return;
  const TPoint a = toView(r->X1, r->Y1), c = toView(r->X2, r->Y2);
  const int l = std::min(a.X, c.X), t = std::min(a.Y, c.Y);
  const int w = int(std::min<int64_t>(std::abs(int64_t(c.X) - a.X), kTargetLimit));
  const int h = int(std::min<int64_t>(std::abs(int64_t(c.Y) - a.Y), kTargetLimit));
  const TIEVFontRec font = r->Font ? *r->Font : TIEVFontRec{};
  if (r->Kind == okText) {
    textEdit_->SetBounds(l, t, w, h);
    TFont* f = textEdit_->Font();
    f->SetColor(r->PenColor);
    f->SetName(font.GetFaceName());
    f->SetStyle(IEFontRecStyle(&font));
    f->SetHeight(font.Height != 0 ? truncInt(font.Height * ZoomY() / 100) : h);
    textEdit_->SetColor(r->BrushStyle == bsClear ? Background() : r->BrushColor);
  } else if (r->Kind == okMemo) {
    TIETextControl& m = *memoEdit_;
    m.SetBounds(l, t, w + 1, h + 1);
    m.Margins = TIETextMargins{r->MemoMargins[0], r->MemoMargins[1], r->MemoMargins[2], r->MemoMargins[3]};
    m.Font()->SetName(font.GetFaceName());
    m.Font()->SetStyle(IEFontRecStyle(&font));
    m.Font()->SetColor(r->PenColor);
    m.Font()->SetHeight(font.Height);
    m.TextBrush()->SetColor(r->BrushColor);
    m.TextBrush()->SetStyle(r->MemoBackStyle);
    m.BackBrush()->SetColor(r->BrushColor);
    m.BackBrush()->SetStyle(r->BrushStyle);
    m.Alignment = r->TextAlign;
    m.SetFixedFont(r->MemoFixedFont);
    m.AutoHeight = r->TextAutoSize;
    m.LineSpacing = r->MemoLineSpacing;
    m.BorderPen()->SetColor(r->MemoBorderColor);
    m.BorderPen()->SetStyle(r->MemoBorderStyle);
    m.LineHeight = r->MemoLineHeight;
    m.Zoom = ZoomY() > 0 ? ZoomY() / 100 : 1;
    m.Update();
  }
}

void TVaradIvVect::TextEditChange(TObject*) {
  TIEVectObjectRec* r = EditingObject >= 0 ? GetObject(EditingObject) : nullptr;
  if (!r || r->Kind != okText || !r->TextAutoSize) return;
  const int width = textWidth(textEdit_, textEdit_->GetText());
  textEdit_->SetWidth(width);
  r->X2 = saturate(int64_t(r->X1) + truncInt64((width + textWidth(textEdit_, "M")) / (ZoomX() / 100)));
  Update();
}

void TVaradIvVect::TextEditKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
  if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_RETURN) {
    Key = 0;
    EndTextEditing();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    // The edit gives back the text it started with (the toolkit's undo of a line edit).
    textEdit_->SetText(textAtStart_);
    EndTextEditing();
  }
}

void TVaradIvVect::MemoKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
  if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_ESCAPE) {
    Key = 0;
    EndTextEditing();
  }
}

void TVaradIvVect::EndTextEditing() {
  if (EditingObject < 0) return;
  TIEVectObjectRec* r = GetObject(EditingObject);
  if (r && r->Kind == okText) {
    const std::string typed = textEdit_->GetText();
    r->Text = Utf8ToCp1252(typed);
    if (r->TextAutoSize && !destroying_)
      r->X2 = saturate(int64_t(r->X1) + truncInt64(textWidth(textEdit_, typed) / (ZoomX() / 100)));
    textEdit_->OnKeyDown = nullptr;
    textEdit_->OnChange = nullptr;
    textEdit_->SetVisible(false);
  } else if (r && r->Kind == okMemo) {
    TIETextControl& m = *memoEdit_;
    m.RemoveUnusedFormats();
    if (r->TextAutoSize && !destroying_)
      r->Y2 = saturate(int64_t(r->Y1) + truncInt64(m.ClientHeight() / (ZoomY() / 100)));
    r->Text = std::move(m.Chars);
    r->MemoCharFormats = std::move(m.CharFormats);
    r->MemoFormats = std::move(m.Formats);
    m.Chars.clear();
    m.CharFormats.clear();
    m.Formats.clear();
    m.OnKeyDown = nullptr;
    m.SetVisible(false);
  }
  EditingObject = -1;
  // A view being destroyed tells no one: the handlers may belong to an owner
  // that is itself half gone, and the objects go with the view anyway.
  if (destroying_) return;
  if (r && OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  if (CanFocus()) SetFocus();
  VectorialChanged();
}

void TVaradIvVect::WMSetFocus(TMessage& Message) {
  TVaradIvView::WMSetFocus(Message);
  const TIEVectObjectRec* r = EditingObject >= 0 ? GetObject(EditingObject) : nullptr;
  if (r && r->Kind == okMemo && memoEdit_->Visible() && memoEdit_->CanFocus())
    memoEdit_->SetFocus();
  else if (r && r->Kind == okText && textEdit_->Visible() && textEdit_->CanFocus())
    textEdit_->SetFocus();
  if (HandleAllocated()) Invalidate();
}

void TVaradIvVect::WMKillFocus(TMessage& Message) {
  TVaradIvView::WMKillFocus(Message);
  if (HandleAllocated()) Invalidate();
}
