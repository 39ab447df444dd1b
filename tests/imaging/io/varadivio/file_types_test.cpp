// The table of built-in file types against what the registry, the dispatch
// and the detection make of it, and the names a type is saved under loading
// back as that type.
#include "imaging/io/varadivio/file_types.h"

#include <gtest/gtest.h>

#include <set>

#include "imaging/formats/iewic.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;
using ie::detail::FileTypeRow;
namespace ft = ie::fileType;

std::vector<std::string> extensionsOf(const char* list) {
  std::vector<std::string> out;
  for (int32_t i = 0;; ++i) {
    std::string ext = ie::detail::extensionAt(list, i);
    if (ext.empty()) return out;
    out.push_back(ext);
  }
}

TEST(FileTypeTable, EveryRowCanDoWhatTheRegistryClaims) {
  // Written by the view that holds their layers and objects, or (the raw
  // bitmap) never saved: their registry entry says writable all the same.
  const std::set<TIOFileType> kWrittenElsewhere = {ft::RawBitmap, ft::Vector, ft::Layers, ft::LayersAndObjects};
  std::set<std::string> claimed;
  for (const FileTypeRow& row : ie::detail::fileTypeRows()) {
    SCOPED_TRACE(row.fullName);
    EXPECT_EQ(ie::detail::fileTypeRow(row.type), &row) << "one row a number";
    if (row.readable) {
      EXPECT_TRUE(row.loadFile) << "readable, yet no load";
    }
    if (!row.readable) {
      EXPECT_TRUE(!row.loadFile && !row.loadStream && !row.readParams);
    }
    EXPECT_EQ(row.saveFile != nullptr, row.saveStream != nullptr) << "saved to files and streams alike";
    if (row.saveFile) {
      EXPECT_TRUE(row.writable);
    }
    if (row.writable && !kWrittenElsewhere.contains(row.type)) {
      EXPECT_TRUE(row.saveFile) << "writable, yet no save";
    }
    const bool registered = row.registration == ie::detail::Registration::always ||
                            (row.registration == ie::detail::Registration::withSystemCodec && IEWICAvailable());
    for (const std::string& ext : extensionsOf(row.extensions)) {
      SCOPED_TRACE(ext);
      EXPECT_TRUE(claimed.insert(ext).second) << "an extension of two rows: the later one is never found";
      if (registered) {
        EXPECT_EQ(IEExtToFileType(ext), row.type);
      }
      if (row.saveFile) {
        EXPECT_EQ(ie::detail::rowSavedAs(ext), &row);
      }
    }
    for (const std::string& ext : extensionsOf(row.unlistedExtensions)) {
      SCOPED_TRACE(ext);
      EXPECT_TRUE(claimed.insert(ext).second);
      EXPECT_EQ(IEExtToFileType(ext), 0) << "unlisted, yet registered";
      EXPECT_EQ(ie::detail::rowLoadedAs("." + ext), &row);
      if (row.saveFile) {
        EXPECT_EQ(ie::detail::rowSavedAs(ext), &row);
      }
    }
  }
  for (const ie::detail::DetectionStep& step : ie::detail::detectionOrder()) {
    SCOPED_TRACE(step.type);
    const FileTypeRow* row = ie::detail::fileTypeRow(step.type);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->loadFile) << "detected, yet not loadable";
  }
}

// A picture saved under one of a type's names loads back from that name as
// that type, whether or not the registry lists the name.
TEST(FileTypeTable, WhatIsSavedUnderANameLoadsBackFromIt) {
  TempFolder folder;
  for (const char* name : {"a.tga", "b.pix", "c.win", "d.WIN"}) {
    SCOPED_TRACE(name);
    TVaradIvIO io(nullptr);
    paint(*io.IEBitmap, 7, 5);
    io.SaveToFile(folder.file(name));
    ASSERT_FALSE(io.Aborting) << io.LastFailure();
    EXPECT_EQ(IEFindFileType(folder.file(name), true), ft::TGA);
    TVaradIvIO back(nullptr);
    back.LoadFromFile(folder.file(name));
    ASSERT_FALSE(back.Aborting) << back.LastFailure();
    EXPECT_EQ(back.Params->FileType, ft::TGA);
    EXPECT_EQ(back.IEBitmap->GetWidth(), 7);
    EXPECT_EQ(back.IEBitmap->GetHeight(), 5);
  }
}

}  // namespace
