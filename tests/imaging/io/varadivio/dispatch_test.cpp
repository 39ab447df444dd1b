// The public loads and saves: what each failure reports, dispatch by
// extension, type and content, the old file kept when a save fails, and the
// source-text export.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "imaging/view/varadivview.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

// Counts the finish events, which the tests compare with the number of operations that should have
// raised one. The handler captures this, so a Watched has to stay where it was constructed.
struct Watched {
  TVaradIvIO io{nullptr};
  int finished = 0;
  Watched() {
    io.OnFinishWork = [this](TObject*) { ++finished; };
  }
};

// getline drops the newlines, so the result does not tell whether the last line ended in one;
// where that matters, compare the whole text.
std::vector<std::string> linesOf(const Bytes& text) {
  std::vector<std::string> lines;
  std::istringstream in(std::string(text.begin(), text.end()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Dispatch, EachFailureReportsAsItShould) {
  TempFolder folder;
  folder.write("bmp-head.jpg", bmpHead());
  // unchanged means that the call leaves Aborting as it found it, be that true or false; set means
  // that it ends up true and LastFailure gives a reason.
  enum Aborting { unchanged, set };
  const struct {
    const char* name;
    std::function<void(TVaradIvIO&)> call;
    Aborting aborting;
    bool finish;
    const char* reason = "";  // part of LastFailure when Aborting is set
  } kCases[] = {
      {"LoadFromFile without a bitmap",
       [](TVaradIvIO& io) {
         io.AttachIEBitmap(nullptr);
         io.LoadFromFile("whatever.jpg");
       },
       unchanged, false},
      {"LoadFromFile with an empty name", [](TVaradIvIO& io) { io.LoadFromFile(""); }, set, true, "no file name"},
      {"LoadFromFile, extension not registered", [](TVaradIvIO& io) { io.LoadFromFile("picture.xyz"); }, set, true,
       "extension \".xyz\""},
      {"a registry entry without a read procedure", [](TVaradIvIO& io) { io.LoadFromFile("page.ps"); }, set, true,
       "PostScript Level 2 files cannot be read"},
      {"LoadFromFileAsType, type not registered", [](TVaradIvIO& io) { io.LoadFromFileAsType("p.jpg", 99); },
       unchanged, false},
      {"LoadFromStream, content not recognised",
       [](TVaradIvIO& io) {
         ByteStream s(Bytes(40, 0x55));
         io.LoadFromStream(s);
       },
       unchanged, false},
      {"LoadFromStreamAsType, a type without a stream load",
       [](TVaradIvIO& io) {
         ByteStream s(bmpHead());
         io.LoadFromStreamAsType(s, 17);
       },
       unchanged, false},
      {"LoadFromStreamAsType, an external type without a read procedure",
       [](TVaradIvIO& io) {
         // Without a ReadFunction the load must fail with the entry's FullName in the reason. The
         // table's loop calls this lambda twice, so the entry is made and registered anew each
         // time, and writeOnly has to stay in scope until the load returns.
         auto* info = new TIEFileFormatInfo();
         info->FileType = 93;
         info->FullName = "Write-only";
         info->Extensions = "VEPW";
         ExternalFormat writeOnly(info);
         ByteStream s(bmpHead());
         io.LoadFromStreamAsType(s, 93);
       },
       set, true, "Write-only files cannot be read"},
      {"LoadFromStreamTIFF without its stream header",
       [](TVaradIvIO& io) {
         // With StreamHeaders on, the reader expects the component's own header ahead of the
         // picture. The 42 4D quoted in the reason are the letters BM of the BMP given instead.
         io.StreamHeaders = true;
         ByteStream s(bmpHead());
         io.LoadFromStreamTIFF(s);
       },
       set, true, "TIFF: no \"TIFF\" stream header: the stream starts 42 4D 00 00"},
      {"LoadFromStreamPCX, stream header cut short",
       [](TVaradIvIO& io) {
         io.StreamHeaders = true;
         ByteStream s(bytesOf("PCX2"));
         io.LoadFromStreamPCX(s);
       },
       set, true, "PCX: the 12-byte stream header is cut short: 4 bytes are there"},
      {"SaveToFile with an empty name", [](TVaradIvIO& io) { io.SaveToFile(""); }, unchanged, false},
      {"SaveToFile, extension not registered", [](TVaradIvIO& io) { io.SaveToFile("out.xyz"); }, set, false,
       "extension \".xyz\""},
      {"SaveToFile, a type that cannot be written", [](TVaradIvIO& io) { io.SaveToFile("out.cur"); }, set, false,
       "extension \".cur\""},
      {"SaveToStream, a type that cannot be written",
       [](TVaradIvIO& io) {
         // A type that is refused outright sets Aborting but raises no finish event, unlike a load
         // refused for its extension, which raises one.
         TMemoryStream s;
         io.SaveToStream(s, 20);
       },
       set, false, "file type 20 cannot be saved"},
      {"SaveToStream, type not registered",
       [](TVaradIvIO& io) {
         TMemoryStream s;
         io.SaveToStream(s, 99);
       },
       set, false, "file type 99 cannot be saved"},
      {"an upper-case scheme is a URL, and its download fails",
       [](TVaradIvIO& io) { io.LoadFromFile("HTTP://example.invalid/picture.jpg"); }, set, true, "example.invalid"},
  };
  for (const auto& c : kCases) {
    // Both starting values are needed to tell the two outcomes apart: a call that leaves Aborting
    // alone and one that clears it look the same when it was false before, and one that sets it
    // looks the same when it was true.
    for (bool before : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (before ? ", Aborting set before" : ""));
      // A new component for each run, since some calls detach the bitmap or switch StreamHeaders
      // on, which would carry over to the next.
      Watched w;
      w.io.Aborting = before;
      ASSERT_NO_THROW(c.call(w.io));
      EXPECT_EQ(w.io.Aborting, c.aborting == set ? true : before);
      EXPECT_EQ(w.finished, c.finish ? 1 : 0);
      if (c.aborting == set) {
        EXPECT_NE(w.io.LastFailure().find(c.reason), std::string::npos) << w.io.LastFailure();
      }
    }
  }
}

// Unlike the failures in the table above, these reach the caller as exceptions. The state must be
// complete all the same: Aborting is set and the finish event has fired once by the time the
// exception is caught.
TEST(Dispatch, FilesThatCannotBeOpenedOrCreatedRaise) {
  TempFolder folder;
  {
    Watched w;
    EXPECT_THROW(w.io.LoadFromFile(folder.file("missing.jpg")), EFOpenError);
    EXPECT_TRUE(w.io.Aborting);
    EXPECT_EQ(w.finished, 1);
  }
  {
    Watched w;
    // Gives the save a picture to write, so that the missing folder is what stops it.
    paint(*w.io.IEBitmap, 4, 4);
    EXPECT_THROW(w.io.SaveToFile(folder.file("no-such-folder/out.jpg")), EFCreateError);
    EXPECT_TRUE(w.io.Aborting);
    EXPECT_EQ(w.finished, 1);
  }
}

TEST(Dispatch, ByExtensionTypeAndContent) {
  TempFolder folder;
  const Bytes jpeg = jpegFile(16, 8);
  folder.write("PHOTO.JPG", jpeg);
  // The same JPEG bytes under a PNG name, so a load that went by the extension would pick the
  // wrong reader.
  folder.write("photo.png", jpeg);
  {
    SCOPED_TRACE("an upper-case extension");
    Watched w;
    w.io.LoadFromFile(folder.file("PHOTO.JPG"));
    EXPECT_FALSE(w.io.Aborting);
    EXPECT_EQ(w.io.Params->FileType, 3);
    EXPECT_EQ(w.io.Params->FileName, folder.file("PHOTO.JPG"));
    EXPECT_EQ(w.io.IEBitmap->GetWidth(), 16);
    EXPECT_EQ(w.finished, 1);
  }
  {
    SCOPED_TRACE("by content, whatever the name");
    Watched w;
    w.io.LoadFromFileByContent(folder.file("photo.png"));
    EXPECT_FALSE(w.io.Aborting);
    EXPECT_EQ(w.io.Params->FileType, 3);
    EXPECT_EQ(w.io.IEBitmap->GetHeight(), 8);
  }
  {
    SCOPED_TRACE("a buffer by content, then as the type given");
    Watched w;
    // Type 0 leaves the choice to the content; a type other than 0, as in the second load, is
    // taken at its word even when the bytes say otherwise.
    w.io.LoadFromBuffer(jpeg.data(), int32_t(jpeg.size()), 0);
    EXPECT_FALSE(w.io.Aborting);
    EXPECT_EQ(w.io.Params->FileType, 3);
    w.io.LoadFromBuffer(jpeg.data(), int32_t(jpeg.size()), 8);
    EXPECT_TRUE(w.io.Aborting) << "JPEG bytes read as PNG";
    EXPECT_EQ(w.io.Params->FileType, 8);
    // The load that failed counts as well: one finish event for each of the two calls.
    EXPECT_EQ(w.finished, 2);
  }
}

// An external format whose reader stores a resolution in the record, then fails.
void readFailsWithResolution(TStream&, TIEBitmap*, TIOParamsVals& Params, TIEProgressContext& Progress, bool) {
  Params.DpiX = 123;
  Params.DpiY = 45;
  ie::detail::setAborted(Progress);
}

TEST(Dispatch, AFailedGenericLoadByNameLeavesTheViewsResolution) {
  auto* info = new TIEFileFormatInfo();
  info->FileType = 92;
  info->Extensions = "VEPF";
  info->ReadFunction = readFailsWithResolution;
  ExternalFormat broken(info);
  TempFolder folder;
  folder.write("a.vepf", bytesOf("anything"));
  // Declared before w, so the view outlives the component it is attached to. Its two resolutions
  // differ, as do the reader's 123 and 45, so swapped axes would show.
  TVaradIvView view(nullptr);
  view.SetDpi(150, 72);
  Watched w;
  w.io.SetAttachedVaradIv(&view);
  w.io.LoadFromFile(folder.file("a.vepf"));
  EXPECT_TRUE(w.io.Aborting);
  EXPECT_EQ(view.DpiX, 150) << "a failed read by name gives the view nothing";
  EXPECT_EQ(view.DpiY, 72);
  // Same file and same failing reader as before; the way the load was asked for is the one
  // difference, and it decides whether the view's 150 x 72 becomes 123 x 45.
  w.io.LoadFromFileAsType(folder.file("a.vepf"), 92);
  EXPECT_TRUE(w.io.Aborting);
  EXPECT_EQ(view.DpiX, 123) << "by type the view takes the record's resolution";
  EXPECT_EQ(view.DpiY, 45);
  EXPECT_EQ(w.finished, 2);
}

TEST(Dispatch, SavesByExtension) {
  TempFolder folder;
  const struct {
    const char* file;
    int32_t type;  // 0: nothing written, no finish
  } kCases[] = {
      {"a.jpe", 3},  {"b.xif", 1},  {"c.fax", 1},  {"d.win", 11}, {"e.pix", 11},
      {"f.iev", 0},  {"g.lyr", 0},  {"h.all", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    Watched w;
    paint(*w.io.IEBitmap, 6, 5);
    w.io.SaveToFile(folder.file(c.file));
    // An extension that cannot be saved is refused before the work starts: Aborting is set, but
    // there is no finish event and no file.
    if (c.type == 0) {
      EXPECT_TRUE(w.io.Aborting);
      EXPECT_EQ(w.finished, 0);
      EXPECT_FALSE(folder.names().contains(c.file)) << "nothing is created";
      continue;
    }
    EXPECT_EQ(w.io.Params->FileType, c.type);
    EXPECT_EQ(w.finished, 1);
    // Written where its codec is in the library; otherwise a failure that creates nothing.
    EXPECT_EQ(folder.names().contains(c.file), !w.io.Aborting);
    // JPEG and TIFF have to succeed here, while type 11 may fail as long as it leaves no file.
    // Without these two checks a build in which no save worked would pass.
    if (c.type == 3) {
      EXPECT_FALSE(w.io.Aborting);
    }
    if (c.type == 1) {
      EXPECT_FALSE(w.io.Aborting);
      const Bytes saved = folder.read(c.file);
      ASSERT_GE(saved.size(), 4u);
      // Both .xif and .fax must hold a little-endian TIFF, whatever the extension suggests.
      EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 4), (Bytes{'I', 'I', 42, 0}));
    }
  }
}

TEST(Dispatch, AFailedSaveLeavesTheOldFileAsItWas) {
  TempFolder folder;
  const Bytes old = jpegFile(5, 5);
  const struct {
    const char* name;
    const char* file;
    std::function<void(TVaradIvIO&)> prepare;
  } kCases[] = {
      {"nothing to write", "keep.jpg", [](TVaradIvIO&) {}},
      {"metadata the format cannot hold", "keep.jpg",
       [](TVaradIvIO& io) {
         paint(*io.IEBitmap, 8, 8);
         // A JPEG marker segment states its length in 16 bits, so it holds at most 65533 bytes of
         // data; 70000 do not fit into one.
         io.Params->XMPInfo.assign(70000, 'x');
       }},
      {"no bitmap at all", "keep.gif", [](TVaradIvIO& io) { io.AttachIEBitmap(nullptr); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    folder.write(c.file, old);
    Watched w;
    c.prepare(w.io);
    w.io.SaveToFile(folder.file(c.file));
    EXPECT_TRUE(w.io.Aborting);
    EXPECT_EQ(w.finished, 1);
    EXPECT_EQ(folder.read(c.file), old) << "byte for byte";
    // Comparing the whole folder, not just the one name, is what catches a leftover under a name
    // the test cannot know.
    EXPECT_EQ(folder.names(), std::set<std::string>{c.file}) << "no temporary file is left";
    // keep.gif follows keep.jpg in the table, and a file left from the row before would break the
    // check for a single name.
    std::filesystem::remove(folder.file(c.file));
  }
}

TEST(Dispatch, ASaveReplacesTheFileAndKeepsItsPermissions) {
  TempFolder folder;
  // Three bytes that are no JPEG: a result longer than that and starting with FF shows that the
  // contents were replaced.
  folder.write("photo.jpg", Bytes{1, 2, 3});
  std::filesystem::permissions(folder.file("photo.jpg"), std::filesystem::perms(0640));
  std::filesystem::create_symlink(folder.file("photo.jpg"), folder.file("link.jpg"));
  Watched w;
  paint(*w.io.IEBitmap, 9, 7);
  // Saves through the link. Replacing the link itself would leave photo.jpg with its old three
  // bytes and fail the checks below.
  w.io.SaveToFile(folder.file("link.jpg"));
  ASSERT_FALSE(w.io.Aborting);
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.jpg"))) << "the link still points at the picture";
  const Bytes saved = folder.read("photo.jpg");
  ASSERT_GT(saved.size(), 3u);
  EXPECT_EQ(saved[0], 0xFF);
  EXPECT_EQ(std::filesystem::status(folder.file("photo.jpg")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
  w.io.SaveToFile(folder.file("new.jpg"));
  EXPECT_EQ(std::filesystem::status(folder.file("new.jpg")).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::group_read)
      << "a new file is not left private to the owner like a temporary one";
}

// An external format whose encoding of any picture is the bytes it is given.
struct FixedEncoding {
  // Static because write is a plain function that receives no FixedEncoding; the value is
  // therefore shared and stays from one save to the next until a test changes it.
  static Bytes bytes;
  static void write(TStream& s, TIEBitmap*, TIOParamsVals&, TIEProgressContext&) {
    // With no bytes set, nothing is written and no failure is signalled here; the save has to
    // notice the empty encoding by itself.
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  }
  ExternalFormat format{[] {
    auto* info = new TIEFileFormatInfo();
    info->FileType = 90;
    info->FullName = "Fixed";
    info->Extensions = "FIXED";
    info->WriteFunction = write;
    return info;
  }()};
};
Bytes FixedEncoding::bytes;

TEST(SourceText, EncodedBytesAsConstantListAndBase64) {
  TempFolder folder;
  FixedEncoding fixed;
  FixedEncoding::bytes = {0x01, 0x02, 0x03};
  Watched w;
  paint(*w.io.IEBitmap, 2, 2);
  const std::string file = folder.file("X");
  // The last argument picks the form of the text: 0 a Pascal constant, 1 a plain list, 2 Base64, 3
  // a drawing in characters.
  w.io.SaveToSourceText(file, 90, 0);
  EXPECT_FALSE(w.io.Aborting);
  EXPECT_EQ(linesOf(folder.read("X")),
            (std::vector<std::string>{"const", "  X_Size = 3;", "  X : array [0..X_Size-1] of byte = (",
                                      "    $01,$02,$03);"}));
  EXPECT_EQ(w.io.Params->FileName, file);

  w.io.SaveToSourceText(file, 90, 1);
  const Bytes list = folder.read("X");
  // Compared as one string, so a newline after the last byte would fail. The escaped text begins
  // with two backslashes.
  EXPECT_EQ(std::string(list.begin(), list.end()), "\\\\ Size=3\n0x01,0x02,0x03");

  w.io.SaveToSourceText(file, 90, 2);
  EXPECT_EQ(linesOf(folder.read("X")), std::vector<std::string>{"AQID"});

  // Lines are cut once longer than 70 characters; the identifier is the file's own name.
  FixedEncoding::bytes.clear();
  for (uint8_t b = 0; b < 20; ++b) FixedEncoding::bytes.push_back(b);
  w.io.SaveToSourceText(folder.file("pic.inc"), 90, 0);
  const auto lines = linesOf(folder.read("pic.inc"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "  pic_inc_Size = 20;");
  // An entry such as "$00," takes 4 characters: 17 make 68 and 18 make 72, the first length over
  // 70. The indent of 4 is not counted towards the limit, so the line is 76 long and bytes 18 and
  // 19 go to the next.
  EXPECT_EQ(lines[3].size(), 4u + 18 * 4);
  EXPECT_EQ(lines[4], "    $12,$13);");

  // An encoding that fails writes no text over the old one.
  FixedEncoding::bytes.clear();
  // The file still holds the Base64 of the third save, so finding AQID again shows that it was
  // neither emptied nor rewritten.
  w.io.SaveToSourceText(file, 90, 0);
  EXPECT_TRUE(w.io.Aborting);
  EXPECT_EQ(linesOf(folder.read("X")), std::vector<std::string>{"AQID"});
}

TEST(SourceText, PixelsDrawnInCharacters) {
  TempFolder folder;
  Watched w;
  TIEBitmap& b = *w.io.IEBitmap;
  b.Allocate(4, 2, ie24RGB);
  const TIERGB row0[] = {IEMakeRGB(0, 0, 0), IEMakeRGB(255, 255, 255), IEMakeRGB(128, 128, 128), IEMakeRGB(250, 250, 250)};
  for (int x = 0; x < 4; ++x) {
    b.SetPixelRGB(x, 0, row0[x]);
    b.SetPixelRGB(x, 1, IEMakeRGB(0, 255, 0));  // grey (255 * 71) / 100 = 181: index 6, "."
  }
  w.io.SaveToSourceText(folder.file("art.txt"), 0, 3);
  EXPECT_FALSE(w.io.Aborting);
  // 128 -> index 4 "+", 250 -> index 8 " ", pure white one beyond the table: a blank too.
  EXPECT_EQ(linesOf(folder.read("art.txt")), (std::vector<std::string>{"W + ", "...."}));

  // Changes the same bitmap to 8-bit grey, so the pixel format is what the next two saves are
  // refused for.
  b.Allocate(2, 2, ie8g);
  w.io.SaveToSourceText(folder.file("grey.txt"), 0, 3);
  EXPECT_TRUE(w.io.Aborting) << "only 24-bit pictures are drawn";
  EXPECT_FALSE(folder.names().contains("grey.txt"));
  // A file of that name keeps what it holds.
  w.io.SaveToSourceText(folder.file("art.txt"), 0, 3);
  EXPECT_TRUE(w.io.Aborting);
  EXPECT_EQ(linesOf(folder.read("art.txt")), (std::vector<std::string>{"W + ", "...."}));
}

}  // namespace
