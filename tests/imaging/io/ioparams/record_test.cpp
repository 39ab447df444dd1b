// The parameter record: defaults, resets, deep copy, setters.
#include <gtest/gtest.h>

#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"
#include "imaging/view/varadivview.h"

namespace {

TEST(ParamsRecord, DefaultsWithAndWithoutOwner) {
  // Without an owning component the resolution starts at 0; the record owned by io further down
  // starts at the global default instead.
  TIOParamsVals scratch(nullptr);
  EXPECT_EQ(scratch.DpiX, 0);
  EXPECT_EQ(scratch.DpiY, 0);
  EXPECT_EQ(scratch.Width, 0);
  EXPECT_EQ(scratch.Height, 0);
  EXPECT_EQ(scratch.JPEGQuality, 80);
  EXPECT_EQ(scratch.TIFFOrientation, 1);
  EXPECT_EQ(scratch.EXIFOrientation, 0);
  EXPECT_EQ(scratch.GIFVersion, "GIF89a");
  EXPECT_EQ(scratch.PSTitle, "No Title");
  EXPECT_EQ(scratch.ICOSizes[0], TSize(64, 64));
  EXPECT_EQ(scratch.ICOSizes[1], TSize(0, 0));
  EXPECT_EQ(scratch.ICOBitCounts[0], 8);
  EXPECT_EQ(scratch.ICOBackground, IEMakeRGB(255, 255, 255));
  // The codec fields start out with whatever the global hooks hold, so the test compares them with
  // the hooks and not with fixed functions.
  EXPECT_EQ(scratch.TIFFLZWDecoder, IETIFFLZWDecoderHook);
  EXPECT_EQ(scratch.GIFLZWEncoder, IEGIFLZWEncoderHook);
  EXPECT_GT(scratch.TGADate, 0);
  EXPECT_TRUE(scratch.IPTCInfo.Modified) << "the defaults clear the IPTC list";
  EXPECT_EQ(scratch.InputICCProfile, nullptr);
  EXPECT_EQ(scratch.EXIFThumbnail, nullptr);

  IEViewStaticInit();
  TVaradIvIO io(nullptr);
  EXPECT_EQ(io.Params->VaradIvIO, &io);
  EXPECT_EQ(io.Params->DpiX, IEDefaultDpiX);
  EXPECT_EQ(io.Params->DpiY, IEDefaultDpiY);
  // Together with the comparisons above, this pins the global default itself to 300.
  EXPECT_EQ(io.Params->DpiX, 300);
}

TEST(ParamsRecord, SettersReachEveryPerFormatField) {
  TIOParamsVals p(nullptr);
  // The general setter writes the general index and the per-format ones alike, so a caller need
  // not know which format will be read.
  p.SetImageIndex(3);
  for (int32_t v : {p.ImageIndex, p.TIFFImageIndex, p.DCXImageIndex, p.GIFImageIndex, p.ICOImageIndex, p.CURImageIndex})
    EXPECT_EQ(v, 3);
  p.SetImageCount(7);
  for (int32_t v : {p.ImageCount, p.TIFFImageCount, p.GIFImageCount, p.AVIFrameCount}) EXPECT_EQ(v, 7);
  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.GetThumbnail && p.JPEGGetEXIFThumbnail);
  // The two orientation fields are coupled both ways. The second setter gets another value, 8, so
  // that a 6 left over from the first cannot pass.
  p.SetTIFFOrientation(6);
  EXPECT_EQ(p.TIFFOrientation, 6);
  EXPECT_EQ(p.EXIFOrientation, 6);
  p.SetEXIFOrientation(8);
  EXPECT_EQ(p.TIFFOrientation, 8);
  EXPECT_EQ(p.EXIFOrientation, 8);
  // One camera RAW option under two names, in a copy too.
  p.RAWMatchThumbnailColors = true;
  EXPECT_TRUE(p.RAWAutoAdjust);
  TIOParamsVals copy(nullptr);
  copy.Assign(&p);
  EXPECT_TRUE(copy.RAWMatchThumbnailColors);
}

TEST(ParamsRecord, ResetInfoEmptiesWhatAFileCarriesAndKeepsTheOptions) {
  TIOParamsVals p(nullptr);
  // The fields filled here fall into two groups: options and basic image facts, which have to
  // survive the reset, and content taken from a file, which has to go.
  p.GIFImageIndex = 2;
  p.JPEGQuality = 55;
  p.FileType = 2;
  p.Width = 40;
  p.ColorMap.assign(4, IEMakeRGB(1, 2, 3));
  p.ColorMapCount = 4;
  p.GIFComments.Add("made by hand");
  p.PXMComments.Add("# comment");
  p.PNGTextKeys.Add("Title");
  p.PNGTexts.Add("x");
  p.TIFFPageName = "page";
  p.TGAAuthor = "me";
  p.XMPInfo = "<x/>";
  p.IPTCInfo.AddItem(2, 5, "t", 1);
  p.JPEGMarkers.AddMarker(254, "c", 1);
  p.DICOMTags.AddTag(8, 16, "CS", "AB", 2);
  // The getter creates the profile on first use. After the reset the plain field is read, since
  // calling the getter again would make a new object and hide the result.
  p.GetInputICCProfile()->LoadFromBuffer("icc", 3);
  p.GetImagingAnnot();
  p.EXIFMake = "Maker";
  p.SetEXIFFlash(1);

  p.ResetInfo();
  EXPECT_EQ(p.GIFImageIndex, 2);
  EXPECT_EQ(p.JPEGQuality, 55);
  EXPECT_EQ(p.FileType, 2);
  EXPECT_EQ(p.Width, 40);
  EXPECT_EQ(p.ColorMapCount, 4);
  // Counts are not negative, so a sum of 0 means that all four lists are empty.
  EXPECT_EQ(p.GIFComments.Count() + p.PXMComments.Count() + p.PNGTextKeys.Count() + p.PNGTexts.Count(), 0);
  EXPECT_TRUE(p.TIFFPageName.empty() && p.TGAAuthor.empty() && p.XMPInfo.empty());
  EXPECT_EQ(p.IPTCInfo.Count() + p.JPEGMarkers.Count() + p.DICOMTags.Count(), 0);
  EXPECT_EQ(p.InputICCProfile, nullptr);
  EXPECT_EQ(p.ImagingAnnot, nullptr);
  EXPECT_TRUE(p.EXIFMake.empty());
  EXPECT_TRUE(p.EXIFTagList.empty());
}

TEST(ParamsRecord, AssignCopiesDeeply) {
  TIOParamsVals source(nullptr), dest(nullptr);
  source.ColorMap.resize(256);
  // Entry i is (i, 0, 255 - i), which makes entry 0 equal to (0, 0, 255), the value expected in
  // the copy.
  for (int i = 0; i < 256; ++i) source.ColorMap[size_t(i)] = IEMakeRGB(uint8_t(i), 0, uint8_t(255 - i));
  source.ColorMapCount = 256;
  source.GIFComments.Add("comment");
  source.JPEGMarkers.AddMarker(254, "c", 1);
  source.IPTCInfo.AddItem(2, 5, "t", 1);
  source.DICOMTags.AddTag(8, 16, "CS", "AB", 2);
  source.GetOutputICCProfile();
  source.GetImagingAnnot()->LoadFromBuffer("annot", 5);
  source.EXIFModel = "Model";
  source.SetEXIFFNumber(2.8);
  source.EXIFGPSLatitudeRef = "N";
  source.SetDpiX(72);
  source.SetDpiY(96);
  // This has to come after SetDpiX, because the DPI setters also write the EXIF resolution and
  // would replace 71.9 with 72. Assign faces the same order: the copy must end with DpiX 72 and
  // 71.9 side by side.
  source.EXIFXResolution = 71.9;
  source.SetTIFFOrientation(6);
  source.JPEGWarningCount = 3;

  dest.Assign(&source);
  // Changing the source after the copy shows up storage that the two records might share.
  source.ColorMap[0] = IEMakeRGB(9, 9, 9);
  source.GIFComments.Clear();
  EXPECT_EQ(dest.ColorMapCount, 256);
  EXPECT_EQ(dest.ColorMap[0], IEMakeRGB(0, 0, 255)) << "its own copy of the palette";
  EXPECT_EQ(dest.GIFComments.Count(), 1);
  EXPECT_EQ(dest.JPEGMarkers.Count(), 1);
  EXPECT_EQ(dest.IPTCInfo.Count(), 1);
  EXPECT_EQ(dest.DICOMTags.Count(), 1);
  ASSERT_NE(dest.OutputICCProfile, nullptr);
  // Both pointers are set but differ: each record has its own profile object.
  EXPECT_NE(dest.OutputICCProfile, source.OutputICCProfile);
  ASSERT_NE(dest.ImagingAnnot, nullptr);
  // The copied annotation object must point back to the record that now holds it, not to the
  // source.
  EXPECT_EQ(dest.ImagingAnnot->Parent(), &dest);
  EXPECT_EQ(dest.EXIFModel, "Model");
  // 33437 is the EXIF tag number of FNumber. It is alone in the list because SetEXIFFNumber enters
  // its tag, while writing EXIFModel directly, or setting the resolution and orientation, enters
  // none.
  EXPECT_EQ(dest.EXIFTagList, std::vector<int32_t>{33437});
  EXPECT_EQ(dest.EXIFGPSLatitudeRef, "N");
  EXPECT_EQ(dest.DpiX, 72);
  EXPECT_EQ(dest.DpiY, 96);
  EXPECT_DOUBLE_EQ(dest.EXIFXResolution, 71.9) << "the EXIF resolution as the source has it";
  EXPECT_EQ(dest.TIFFOrientation, 6);
  EXPECT_EQ(dest.EXIFOrientation, 6);
  EXPECT_EQ(dest.JPEGWarningCount, 0) << "warnings belong to the last read";
  EXPECT_EQ(dest.VaradIvIO, nullptr);
}

TEST(ParamsRecord, AssignSelectsTheCursorIndexForEveryFormat) {
  TIOParamsVals source(nullptr), dest(nullptr);
  // Direct writes bypass SetImageIndex, so the source can hold six different values, and the
  // number found in the copy tells which field was passed on last. It is 5, from CURImageIndex,
  // not the 6 of the general index.
  source.TIFFImageIndex = 1;
  source.GIFImageIndex = 2;
  source.DCXImageIndex = 3;
  source.ICOImageIndex = 4;
  source.CURImageIndex = 5;
  source.ImageIndex = 6;
  dest.Assign(&source);
  // The indexes pass through SetImageIndex one after the other; the last wins.
  for (int32_t index : {dest.ImageIndex, dest.TIFFImageIndex, dest.GIFImageIndex, dest.DCXImageIndex,
                        dest.ICOImageIndex, dest.CURImageIndex})
    EXPECT_EQ(index, 5);
  EXPECT_EQ(source.TIFFImageIndex, 1) << "the source keeps its own";
}

TEST(ParamsRecord, AssignFromARecordWithoutObjectsFreesThem) {
  TIOParamsVals source(nullptr), dest(nullptr);
  // The getters are called for their side effect: they create the objects that Assign must then
  // free, as the source has none.
  dest.GetInputICCProfile();
  dest.GetOutputICCProfile();
  dest.GetDefaultICCProfile();
  dest.GetImagingAnnot();
  dest.EXIFThumbnail = std::make_unique<TIEBitmap>(4, 3, ie24RGB);
  dest.Assign(&source);
  EXPECT_EQ(dest.InputICCProfile, nullptr);
  EXPECT_EQ(dest.OutputICCProfile, nullptr);
  EXPECT_EQ(dest.DefaultICCProfile, nullptr);
  EXPECT_EQ(dest.ImagingAnnot, nullptr);
  EXPECT_EQ(dest.EXIFThumbnail, nullptr) << "no stale thumbnail of the image held before";

  source.EXIFThumbnail = std::make_unique<TIEBitmap>(5, 2, ie24RGB);
  // The orientation the thumbnail was turned from travels with it; a copy without this value could
  // not tell that the thumbnail is already turned.
  source.SetEXIFThumbnailTurnedFrom(6);
  dest.Assign(&source);
  ASSERT_NE(dest.EXIFThumbnail, nullptr);
  EXPECT_NE(dest.EXIFThumbnail, source.EXIFThumbnail);
  EXPECT_EQ(dest.EXIFThumbnail->GetWidth(), 5);
  EXPECT_EQ(dest.EXIFThumbnailTurnedFrom(), 6);
}

TEST(ParamsRecord, OnDemandObjectsAreMadeOnce) {
  TIOParamsVals p(nullptr);
  // Callers may keep the returned pointer, since a later call gives back the same object and does
  // not replace it.
  TIEICC* out = p.GetOutputICCProfile();
  EXPECT_EQ(p.GetOutputICCProfile(), out);
  EXPECT_EQ(p.GetInputICCProfile(), p.GetInputICCProfile());
  EXPECT_EQ(p.GetImagingAnnot(), p.GetImagingAnnot());
  EXPECT_EQ(p.GetImagingAnnot()->Parent(), &p);
}

TEST(ParamsRecord, DpiSettersKeepTheAttachedViewInStepWithoutARepaint) {
  TVaradIvIO io(nullptr);
  TVaradIvView view(nullptr);
  io.SetAttachedVaradIv(&view);
  io.Params->SetDpiX(150);
  io.Params->SetDpiY(75);
  EXPECT_EQ(view.DpiX, 150);
  EXPECT_EQ(view.DpiY, 75);
  // The setters lock the view's updates while they change its resolution; a count other than 0
  // would mean a lock left behind.
  EXPECT_EQ(view.UpdateLockCount(), 0) << "locked and unlocked again";
  EXPECT_DOUBLE_EQ(io.Params->EXIFXResolution, 150);
  EXPECT_DOUBLE_EQ(io.Params->EXIFYResolution, 75);

  TIOParamsVals source(nullptr);
  // Assign passes the resolution through to the attached view, so copying a record has an effect
  // outside the record itself.
  source.SetDpiX(200);
  io.Params->Assign(&source);
  EXPECT_EQ(view.DpiX, 200) << "a copy reaches the view too";
}

}  // namespace
