// The parameter record: defaults, resets, deep copy and the general setters.
#include "imaging/core/iedpi.h"
#include "imaging/core/ieviewlink.h"
#include "imaging/formats/giflzw.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/ioparams/internal.h"
#include "platform/graphics.h"

// Constant-initialised, so that records made before the static set-up have their coders.
constinit TTIFFLZWDecompFunc IETIFFLZWDecoderHook = IETIFFLZWDecompress;
constinit TTIFFLZWCompFunc IETIFFLZWEncoderHook = IETIFFLZWCompress;
constinit TGIFLZWDecompFunc IEGIFLZWDecoderHook = IEGIFLZWDecompress;
constinit TGIFLZWCompFunc IEGIFLZWEncoderHook = IEGIFLZWCompress;

// The owner is stored before the body runs, because SetDefaultParams reads VaradIvIO to find the
// size and the resolution. A null owner gives a scratch record.
TIOParamsVals::TIOParamsVals(TVaradIvIO* Owner) : VaradIvIO(Owner) { SetDefaultParams(); }

TIOParamsVals::~TIOParamsVals() = default;

// Assigning a fresh ParamsFields resets that base part in one step. The lists, the annotation and
// the profiles lie outside it and are emptied one by one, and ResetEXIF handles the EXIF part. A
// new member of the record that is not in ParamsFields needs its own line here.
void TIOParamsVals::SetDefaultParams() {
  static_cast<ie::detail::ParamsFields&>(*this) = ie::detail::ParamsFields{};
  // Without an owner bitmap, Width and Height keep the values ParamsFields starts with.
  if (TBitmap* bitmap = ie::detail::ownerToolkitBitmap(VaradIvIO)) {
    Width = bitmap->Width();
    Height = bitmap->Height();
  }
  // A record of a component takes the view unit's resolution; a scratch record has none.
  DpiX = VaradIvIO ? IEDefaultDpiX : 0;
  // Both resolutions are written directly instead of through SetDpiX and SetDpiY, so a reset
  // pushes nothing to an attached view.
  DpiY = VaradIvIO ? IEDefaultDpiY : 0;
  GIFComments.Clear();
  PNGTextKeys.Clear();
  PNGTexts.Clear();
  PXMComments.Clear();
  JPEGMarkers.Clear();
  IPTCInfo.Clear();
  DICOMTags.Clear();
  ImagingAnnot.reset();
  InputICCProfile.reset();
  OutputICCProfile.reset();
  DefaultICCProfile.reset();
  ResetEXIF();
}

// Drops what describes one particular picture, such as its comments, tags, names and annotation.
// Size, resolution, compression choices and frame indexes stay, unlike in SetDefaultParams.
void TIOParamsVals::ResetInfo() {
  IPTCInfo.Clear();
  ImagingAnnot.reset();
  JPEGMarkers.Clear();
  ResetEXIF();
  GIFComments.Clear();
  DICOMTags.Clear();
  PNGTextKeys.Clear();
  PNGTexts.Clear();
  TIFFDocumentName.clear();
  TIFFImageDescription.clear();
  TIFFPageName.clear();
  TGAImageName.clear();
  TGAAuthor.clear();
  TGADescription.clear();
  PXMComments.Clear();
  XMPInfo.clear();
  // Only the input profile goes; the output and default profiles survive this reset.
  InputICCProfile.reset();
}

namespace {
// Deep copy of an optional object. An empty source empties dest, and a dest that already exists is
// reused, so a pointer handed out by a getter stays valid unless the source has none.
template <class T>
void copyOwned(std::unique_ptr<T>& dest, const std::unique_ptr<T>& source) {
  if (!source) {
    dest.reset();
    return;
  }
  if (!dest) dest = std::make_unique<T>();
  dest->Assign(source.get());
}
}  // namespace

// Makes this record an independent copy of Source but keeps its own owner. Plain fields are copied
// first, then the lists and owned objects, and last the values whose setters have side effects.
// Null and self are ignored.
void TIOParamsVals::Assign(const TIOParamsVals* Source) {
  if (!Source || Source == this) return;
  static_cast<ie::detail::ParamsFields&>(*this) = *Source;
  static_cast<ie::detail::ExifFields&>(*this) = *Source;

  GIFComments.Assign(&Source->GIFComments);
  PNGTextKeys.Assign(&Source->PNGTextKeys);
  PNGTexts.Assign(&Source->PNGTexts);
  PXMComments.Assign(&Source->PXMComments);
  JPEGMarkers.Assign(&Source->JPEGMarkers);
  IPTCInfo.Assign(&Source->IPTCInfo);
  DICOMTags.Assign(&Source->DICOMTags);
  EXIFMakerNote.Assign(&Source->EXIFMakerNote);

  // A copy never keeps a thumbnail of the image it held before.
  if (Source->EXIFThumbnail) {
    if (!EXIFThumbnail) EXIFThumbnail = std::make_unique<TIEBitmap>();
    EXIFThumbnail->Assign(Source->EXIFThumbnail.get());
  } else {
    freeThumbnail();
  }
  // Has to follow the thumbnail branch, since freeThumbnail sets this field to 0.
  thumbnailTurnedFrom_ = Source->thumbnailTurnedFrom_;
  exifAsRead_ = Source->exifAsRead_;

  if (Source->ImagingAnnot) {
    // The annotation is built with this record as its argument, so it goes through its getter;
    // copyOwned can only default-construct.
    GetImagingAnnot()->Assign(Source->ImagingAnnot.get());
  } else {
    ImagingAnnot.reset();
  }
  copyOwned(InputICCProfile, Source->InputICCProfile);
  copyOwned(OutputICCProfile, Source->OutputICCProfile);
  copyOwned(DefaultICCProfile, Source->DefaultICCProfile);

  // Through the setters so that an attached view follows; the EXIF
  // resolutions stay as Source has them.
  SetDpiX(Source->DpiX);
  SetDpiY(Source->DpiY);
  // The setters have just overwritten these fields. With a Source of DpiX 300 and EXIFXResolution
  // 72, SetDpiX leaves 300 in both, and this line brings back the 72.
  EXIFXResolution = Source->EXIFXResolution;
  EXIFYResolution = Source->EXIFYResolution;
  // This setter writes EXIFOrientation too, so both orientations end equal to the source's
  // TIFFOrientation.
  SetTIFFOrientation(Source->TIFFOrientation);
  // Each per-format index goes through SetImageIndex, which selects one frame
  // for every format at once: the last one written, the cursor's, ends in all six.
  ImageIndex = Source->ImageIndex;
  SetImageIndex(Source->TIFFImageIndex);
  SetImageIndex(Source->GIFImageIndex);
  SetImageIndex(Source->DCXImageIndex);
  SetImageIndex(Source->ICOImageIndex);
  SetImageIndex(Source->CURImageIndex);
}

// Clearing a vector alone keeps its capacity; shrink_to_fit asks for the memory back as well. The
// count is kept in step with the empty map.
void TIOParamsVals::FreeColorMap() {
  ColorMap.clear();
  ColorMap.shrink_to_fit();
  ColorMapCount = 0;
}

// Keeps the EXIF resolution equal to the record's and tells an attached view. The 0 fills the
// place of the axis that is not being set.
void TIOParamsVals::SetDpiX(int32_t Value) {
  DpiX = Value;
  EXIFXResolution = Value;
  // A layered view is kept at the file's resolution without a repaint.
  if (TIEView* view = ie::detail::ownerView(VaradIvIO)) ie::viewLink().pushDpi(view, Value, 0);
}

void TIOParamsVals::SetDpiY(int32_t Value) {
  DpiY = Value;
  EXIFYResolution = Value;
  if (TIEView* view = ie::detail::ownerView(VaradIvIO)) ie::viewLink().pushDpi(view, 0, Value);
}

// Selects the same frame number for the six formats, whichever one the record is saved as. The
// value is not checked against ImageCount.
void TIOParamsVals::SetImageIndex(int32_t Value) {
  ImageIndex = TIFFImageIndex = DCXImageIndex = GIFImageIndex = ICOImageIndex = CURImageIndex = Value;
}

void TIOParamsVals::SetImageCount(int32_t Value) { ImageCount = TIFFImageCount = GIFImageCount = AVIFrameCount = Value; }

void TIOParamsVals::SetGetThumbnail(bool Value) { GetThumbnail = JPEGGetEXIFThumbnail = Value; }

// This setter and SetEXIFOrientation write the same two fields, so the orientations agree
// whichever one is called.
void TIOParamsVals::SetTIFFOrientation(int32_t Value) {
  TIFFOrientation = Value;
  EXIFOrientation = Value;
}

void TIOParamsVals::SetEXIFOrientation(int32_t Value) {
  EXIFOrientation = Value;
  TIFFOrientation = Value;
}

// Made on first use, so a null member means that there is no profile. The record keeps ownership,
// and the pointer dies when ResetInfo or SetDefaultParams resets the member.
TIEICC* TIOParamsVals::GetInputICCProfile() {
  if (!InputICCProfile) InputICCProfile = std::make_unique<TIEICC>();
  return InputICCProfile.get();
}

TIEICC* TIOParamsVals::GetDefaultICCProfile() {
  if (!DefaultICCProfile) DefaultICCProfile = std::make_unique<TIEICC>();
  return DefaultICCProfile.get();
}

// Unlike the other two getters, this one fills a new profile with sRGB. That happens only at
// creation, so a profile copied in by Assign is returned untouched.
TIEICC* TIOParamsVals::GetOutputICCProfile() {
  if (!OutputICCProfile) {
    OutputICCProfile = std::make_unique<TIEICC>();
    OutputICCProfile->LoadSRGB();
  }
  return OutputICCProfile.get();
}

TIEImagingAnnot* TIOParamsVals::GetImagingAnnot() {
  if (!ImagingAnnot) ImagingAnnot = std::make_unique<TIEImagingAnnot>(this);
  return ImagingAnnot.get();
}

// The turn state belongs to the thumbnail, so the two are cleared together.
void TIOParamsVals::freeThumbnail() {
  EXIFThumbnail.reset();
  thumbnailTurnedFrom_ = 0;
}
