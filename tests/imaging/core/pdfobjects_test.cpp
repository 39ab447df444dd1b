// The PDF object model as the PDF writer serialises it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "imaging/core/ravovirov.h"
#include "tests/imaging/formats/netpbm_oracle.h"

namespace {

// Checks the exact bytes that PDF objects write to a stream, including what happens when the
// stream runs full. The helper here writes one object to memory and returns the bytes by length,
// so zero bytes inside UTF-16 text survive into the comparison. The tests go from single values to
// containers, then to ownership and references between objects, and last to a write that is cut
// short. The abort flag is passed by reference and starts false; a complete write has to leave it
// so.
std::string written(TIEPDFObject& object) {
  TMemoryStream out;
  bool aborting = false;
  object.Write(out, aborting);
  EXPECT_FALSE(aborting);
  return std::string(out.Memory(), out.Memory() + out.Size());
}

TEST(PDFObjects, ValuesAreWrittenAsPdf14Says) {
  const struct {
    const char* name;
    // A factory rather than a finished object: the loop below builds the object when its case runs
    // and hands it to a unique_ptr, so a container frees its unshared members there too.
    std::function<TIEPDFObject*()> make;
    // A std::string because the UTF-16 cases hold zero bytes. Those are built with an explicit
    // length, as a plain literal would end at the first zero.
    std::string text;
  } kCases[] = {
      {"whole number", [] { return new TIEPDFNumericObject(595); }, "595"},
      {"fraction", [] { return new TIEPDFNumericObject(0.5); }, "0.5"},
      {"negative", [] { return new TIEPDFNumericObject(-298.25); }, "-298.25"},
      {"negative zero", [] { return new TIEPDFNumericObject(-0.0); }, "0"},
      {"large, no exponent", [] { return new TIEPDFNumericObject(1e20); }, "100000000000000000000"},
      {"small, no exponent", [] { return new TIEPDFNumericObject(0.000125); }, "0.000125"},
      {"not a number", [] { return new TIEPDFNumericObject(std::nan("")); }, "0"},
      {"true", [] { return new TIEPDFBooleanObject(true); }, "true"},
      {"false", [] { return new TIEPDFBooleanObject(false); }, "false"},
      {"reference", [] { return new TIEPDFRefObject(3); }, "3 0 R"},
      {"string escapes", [] { return new TIEPDFStringObject("a(b)c\\d"); }, "(a\\(b\\)c\\\\d)"},
      {"control escapes", [] { return new TIEPDFStringObject("\b\t\n\f\r\x01"); }, "(\\b\\t\\n\\f\\r\x01)"},
      {"empty string", [] { return new TIEPDFStringObject(""); }, "()"},
      // Text beyond ASCII as UTF-16BE with its byte order mark; bytes equal
      // to a delimiter are escaped in it too.
      {"UTF-8 text", [] { return new TIEPDFStringObject("\xC3\xA9("); },
       std::string("(\xFE\xFF\x00\xE9\x00\\(", 8) + ")"},
      {"beyond the BMP", [] { return new TIEPDFStringObject("\xF0\x9F\x93\xB7"); },
       std::string("(\xFE\xFF\xD8\x3D\xDC\xF7)", 8)},
      {"byte that is no UTF-8 reads as Windows-1252", [] { return new TIEPDFStringObject("\x80" "x"); },
       std::string("(\xFE\xFF\x20\xAC\x00x)", 8)},
      {"name", [] { return new TIEPDFNameObject("XObject"); }, "/XObject"},
      {"name with a blank", [] { return new TIEPDFNameObject("a b"); }, "/a#20b"},
      {"name with delimiters and high bytes", [] { return new TIEPDFNameObject("a#(/\xE9"); }, "/a#23#28#2F#E9"},
      {"array", [] {
         auto* a = new TIEPDFArrayObject;
         // A blank follows each element, the last one included, which is why the expected text
         // ends in "842 ]" while an empty array is just "[]".
         for (double v : {0.0, 0.0, 595.0, 842.0}) a->Add(new TIEPDFNumericObject(v));
         return a;
       },
       "[0 0 595 842 ]"},
      {"empty array", [] { return new TIEPDFArrayObject; }, "[]"},
      {"dictionary", [] {
         auto* d = new TIEPDFDictionaryObject;
         d->Add("Type", new TIEPDFNameObject("Page"));
         d->Add("Kids", new TIEPDFArrayObject);
         // Entries are written in list order, so inserting at 0 puts First ahead of Type although
         // it was added last.
         d->Insert(0, "First", new TIEPDFBooleanObject(true));
         return d;
       },
       "<< /First true\n/Type /Page\n/Kids []\n>>"},
      {"stream", [] {
         auto* s = new TIEPDFStreamObject;
         // Length is not added here, yet the expected text has it first, with 3 for the three
         // bytes in Data.
         s->Dictionary.Add("Filter", new TIEPDFNameObject("DCTDecode"));
         s->Data = {'a', 'b', 'c'};
         return s;
       },
       "<< /Length 3\n/Filter /DCTDecode\n>>\nstream\nabc\nendstream"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TIEPDFObject> object(c.make());
    EXPECT_EQ(written(*object), c.text);
  }
}

// Indirect members are written as references; a shared member outlives its
// containers (the sanitizer sees a double free or a leak otherwise).
TEST(PDFObjects, IndirectAndSharedMembers) {
  auto resources = std::make_unique<TIEPDFDictionaryObject>();
  // Shared keeps the containers below from deleting the object, which the unique_ptr owns; the
  // non-zero Number makes them write "2 0 R" in place of its contents.
  resources->Shared = true;
  resources->Number = 2;
  resources->Add("ProcSet", new TIEPDFArrayObject);
  {
    TIEPDFDictionaryObject page1, page2;
    page1.Add("Resources", resources.get());
    page2.Add("Resources", resources.get());
    TIEPDFArrayObject list;
    list.Add(resources.get());
    EXPECT_EQ(written(page1), "<< /Resources 2 0 R\n>>");
    EXPECT_EQ(written(list), "[2 0 R ]");
  }
  // Written directly, the same object gives its contents: the reference form belongs to the
  // container that holds it.
  EXPECT_EQ(written(*resources), "<< /ProcSet []\n>>");
  // Replacing a value frees the old one.
  TIEPDFDictionaryObject d;
  d.Add("Length", new TIEPDFNumericObject(0));
  // Set on a key that exists swaps the value in place, so Length keeps index 0; on a missing key,
  // as with Extra, it appends at index 1.
  d.Set("Length", new TIEPDFNumericObject(12));
  d.Set("Extra", new TIEPDFNumericObject(1));
  EXPECT_EQ(written(d), "<< /Length 12\n/Extra 1\n>>");
  EXPECT_EQ(d.IndexOf("Extra"), 1);
  EXPECT_EQ(d.Find("Missing"), nullptr);
}

TEST(PDFObjects, AShortWriteStopsTheObject) {
  TIEPDFStreamObject s;
  s.Data.assign(100, 'x');
  // The text before the data, "<< /Length 100", ">>" and "stream" with their line ends, takes 25
  // bytes. So 0 and 5 stop inside the dictionary, while 30 and 120 stop inside the data, after 5
  // and 95 of its bytes.
  for (int64_t limit : {0, 5, 30, 120}) {
    SCOPED_TRACE(limit);
    oracle::LimitedStream out(limit);
    bool aborting = false;
    s.Write(out, aborting);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(out.Size(), limit);
  }
}

}  // namespace
