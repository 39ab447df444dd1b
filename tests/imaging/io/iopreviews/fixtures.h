#pragma once
// The parameters dialog opened offscreen over a small picture and a record of
// the test's own, without the modal loop: the test activates it and works
// its controls as the user would.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "imaging/io/iopreviews.h"
#include "imaging/view/varadivview.h"

namespace vep::test::previews {

// A picture with many colours and some structure, so that encoders and colour
// reduction have work to do.
inline std::unique_ptr<TIEBitmap> makePicture(int width = 64, int height = 48) {
  auto bmp = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->GetScanline(y));
    for (int x = 0; x < width; ++x) {
      row[3 * x] = uint8_t((x * 255) / width);
      row[3 * x + 1] = uint8_t((y * 255) / height);
      row[3 * x + 2] = uint8_t(((x + y) * 13 + (x * y) % 17 * 9) & 0xFF);
    }
  }
  return bmp;
}

// The distinct colours of a bitmap, whatever its pixel format.
inline size_t colourCount(TIEBitmap& source) {
  TIEBitmap bmp;
  bmp.Assign(&source);
  bmp.SetPixelFormat(ie24RGB);
  std::set<uint32_t> seen;
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < bmp.GetWidth(); ++x)
      seen.insert(uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16);
  }
  return seen.size();
}

// The dialog with its colour pickers answered by the test.
class ScriptedPreviews : public TfIOPreviews {
 public:
  ScriptedPreviews() : TfIOPreviews(nullptr) {}
  ~ScriptedPreviews() override { VaradIv1->SetExternalBitmap(nullptr); }
  std::vector<int32_t> paletteAsks;  // the colour counts asked for
  int systemAsks = 0;
  bool answer = true;
  TColor answerColor = TColor(0x336699);

 protected:
  bool PickPaletteColor(std::span<const TIERGB>, int32_t NumColors, TColor& Color) override {
    paletteAsks.push_back(NumColors);
    if (answer) Color = answerColor;
    return answer;
  }
  bool PickSystemColor(TColor& Color) override {
    ++systemAsks;
    if (answer) Color = answerColor;
    return answer;
  }
};

class Previews : public ::testing::Test {
 protected:
  // Activates the dialog with Pages over a record of FileType, as the
  // component does (without the modal loop).
  void open(TIODialogPages pages, int32_t fileType, bool simplified = false, bool lock = true) {
    record.FileType = fileType;
    d = std::make_unique<ScriptedPreviews>();
    d->Params = &record;
    d->Simplified = simplified;
    d->DefaultLockPreview = lock;
    d->VaradIv1->SetExternalBitmap(picture.get());
    ASSERT_TRUE(d->SetPages(pages));
    d->FormActivate(nullptr);
  }
  // Shows page by clicking its tab (the page control's events run).
  void showPage(TIOPreviewsPage page) {
    d->PageControl1->SetActivePage(d->Sheets[page]);
    ASSERT_EQ(d->ActivePageKind(), page);
  }
  static void choose(TComboBox* list, int index) {
    list->SetItemIndex(index);
    if (list->OnChange) list->OnChange(list);
  }
  static void check(TCheckBox* box, bool checked) { box->SetChecked(checked); }

  std::unique_ptr<TIEBitmap> picture = makePicture();
  TIOParamsVals record{nullptr};
  std::unique_ptr<ScriptedPreviews> d;
};

}  // namespace vep::test::previews
