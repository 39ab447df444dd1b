// The scan's metadata reader formats only the tags the scan shows; its rows and log lines must be
// those of a reader that builds every tag and looks them up by name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/fmainvep/renamer.h"
#include "metadata/exifdata.h"
#include "tests/app/apptest.h"
#include "tests/metadata/exifdata_builders.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {
class EveryTagReader : public renamer::MetadataReader {
 public:
  renamer::PictureFacts Read(const std::string& FullPath) override {
    renamer::PictureFacts f;
    f.Read = data_.ProcessFile(FullPath);
    f.ErrStr = data_.ErrStr;
    f.ExifFound = f.Read && data_.ExifFound() && data_.ExifInfo;
    if (!f.ExifFound) return f;
    const TImageInfo& i = *data_.ExifInfo;
    f.Orientation = i.TagText("Orientation");
    f.Make = i.TagText("Make");
    f.Model = i.TagText("Model");
    f.DatetimeOriginal = i.TagText("DatetimeOriginal");
    f.Datetime = i.TagText("Datetime");
    return f;
  }

 private:
  TimgData data_{255};
};

struct Scan {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> log;
};

Scan scanWith(const std::string& folder, bool everyTag, bool fileDateFallback) {
  apptest::LoggedModel t;
  t.model.Config.Source = folder;
  t.model.Config.FilterExt = "";
  t.model.Config.NameFormat = 2;
  t.model.Config.FileDateIfNoExif = fileDateFallback;
  t.model.Config.HourShift = -1;
  if (everyTag) t.model.MetadataFactory = [] { return std::make_unique<EveryTagReader>(); };
  t.model.ScanWithConfig();
  Scan s;
  for (const renamer::PhotoRow& row : t.model.Rows()) {
    s.rows.push_back(row.Columns());
    s.rows.back().push_back(row.Checked ? "checked" : "");
  }
  s.log = t.texts();
  return s;
}
}  // namespace

TEST(ScanMetadata, RowsAndLogMatchAReaderOfEveryTag) {
  apptest::ScratchDir dir("every-tag");
  fs::copy(vep::test::photosDir(), dir / "photos", fs::copy_options::recursive);
  // Damaged inputs under both picture kinds, and things in a picture's place that are no pictures.
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/metadata/corpus";
  fs::create_directory(dir / "damaged");
  for (const auto& e : fs::directory_iterator(corpus))
    for (const char* ext : {".jpg", ".tif"})
      fs::copy_file(e.path(), dir / ("damaged/" + e.path().stem().string() + ext));
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.jpg");
  fs::create_symlink(dir / "photos/jpg/Nikon_D70.jpg", dir / "link.jpg");
  apptest::writeFile(dir / "empty.jpg", "");
  // An EXIF segment fifth, behind four segments without metadata: out of the readers' reach.
  {
    using namespace vep::test::meta;
    TiffBlock t(false);
    t.add({{Entry::ascii(0x010F, "Maker"), Entry::ascii(0x0132, "2009:10:26 14:30:05")}});
    apptest::writeFile(dir / "exif_fifth.jpg",
                       JpegBytes().soi().app0().filler(0xDB).filler(0xDB).filler(0xC0).exif(t.bytes()).sos().str());
  }

  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "file date fallback" : "no fallback");
    const Scan every = scanWith(dir.path(), true, fallback);
    const Scan some = scanWith(dir.path(), false, fallback);
    EXPECT_GT(every.rows.size(), 60u);
    EXPECT_EQ(some.rows, every.rows);
    EXPECT_EQ(some.log, every.log);
  }
}
