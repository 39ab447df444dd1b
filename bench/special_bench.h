#pragma once
// The Photoshop, DICOM and HD Photo steps of "vep-bench decode" and
// "vep-bench encode", each timed beside the program that peers it.
#include <string>

#include "imaging/core/ravovirov.h"

namespace vep::bench {
// True when a reader of these formats recognises the file; Result is then
// the command's exit code. Writes the pixels as PAM with the given writer.
// ApplyICC reads into 24 bits, so that an embedded profile converts the colours.
using PamWriter = void (*)(TIEBitmap& Bitmap, const std::string& Path);
bool decodeSpecialFormat(TMemoryStream& In, const std::string& File, const std::string& OutPath, PamWriter Write,
                         int& Result, bool ApplyICC = false);
// True for the extensions psd, wdp, hdp and jxr; Result is then the exit
// code. Quality 0 means lossless; 1..100 is HD Photo's QP for JxrEncApp's -q.
bool encodeSpecialFormat(TIEBitmap& Bitmap, const std::string& In, const std::string& Out, const std::string& Ext,
                         int Quality, int& Result);
}  // namespace vep::bench
