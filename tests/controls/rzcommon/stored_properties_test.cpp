// What the library's controls keep in form streams: the properties old form descriptions still
// hold, which are read and dropped or applied, and the tab row's thickness.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/RzButton.h"
#include "controls/RzCommon.h"
#include "controls/RzLabel.h"
#include "controls/RzPanel.h"
#include "controls/RzTabs.h"
#include "platform/formstreams.h"
#include "tests/support/formbytes.h"

namespace {

using vep::test::FormBytes;

// Turns a class into a plain function, so that a table row can hold the type to build next to its
// stream. No owner is passed: the unique_ptr alone deletes the component.
template <class C>
std::unique_ptr<TComponent> make() {
  return std::make_unique<C>(nullptr);
}
using Maker = std::unique_ptr<TComponent> (*)();

// Reads Bytes into Root, named "C" (a root keeps its own name); the reader's error text, or "read".
std::string readInto(TComponent& Root, const std::vector<uint8_t>& Bytes) {
  // The name has to be set before reading because the error texts quote it, as in "property
  // FrameFocusStyle of 'C'".
  Root.SetName("C");
  return vep::test::readError(Bytes, Root);
}

// A root of class Class whose property list the caller fills; close() ends it.
FormBytes root(const char* Class) { return FormBytes().name(Class).name("C"); }
// The first end closes the property list, the second the empty list of children. The builder is
// changed in place and its bytes are copied out, so a chain begun on a temporary may be passed:
// the temporary lives until the whole expression is done.
std::vector<uint8_t> close(FormBytes& f) { return f.end().end().b; }

// The settings the old properties reach.
std::string describe(TComponent* c) {
  // Derived classes are caught by the cast to their base: a TRzBitBtn reports as a TRzButton, a
  // TRzURLLabel as a TRzLabel. A class with no branch here gives "?", which matches no expected
  // state, so a new kind of row needs a branch of its own.
  if (auto* fc = dynamic_cast<TRzFrameController*>(c))
    return Format("hot track %d, visible %d, style %d, hot style %d", fc->FrameHotTrack(), fc->FrameVisible(),
                  int(fc->FrameStyle()), int(fc->FrameHotStyle()));
  if (auto* p = dynamic_cast<TRzCustomPanel*>(c))
    return Format("sides %d, look %d", p->BorderSides(), int(p->VisualStyle()));
  if (auto* b = dynamic_cast<TRzButton*>(c)) return Format("hot track %d", b->HotTrack());
  if (auto* l = dynamic_cast<TRzLabel*>(c)) return Format("sides %d", l->BorderSides());
  return "?";
}

// A dropped property must leave the default state: FrameSides with only sdLeft still reports sides
// 15, all four bits. An applied one moves it: FrameFlat takes the frame controller from "hot track
// 0, visible 0, style 1, hot style 10" to 1, 1, 8 and 4. Properties act in stream order, so a
// FrameFocusStyle after FrameFlat replaces hot style 4 with 7.
TEST(StoredProperties, OldPropertiesAreReadAndDroppedOrApplied) {
  const struct {
    const char* name;
    Maker maker;
    std::vector<uint8_t> stream;
    const char* state;
  } kCases[] = {
      {"label: FrameSides dropped", make<TRzLabel>, close(root("TRzLabel").name("FrameSides").set({"sdLeft"})),
       "sides 15"},
      {"link label: FrameSides dropped", make<TRzURLLabel>, close(root("TRzURLLabel").name("FrameSides").set({})),
       "sides 15"},
      {"panel: FrameSides and ThemeAware dropped", make<TRzPanel>,
       close(root("TRzPanel").name("FrameSides").set({"sdTop", "sdBottom"}).name("ThemeAware").raw({vaFalse})),
       "sides 15, look 1"},
      {"panel: UseGradients True is the gradient look", make<TRzPanel>,
       close(root("TRzPanel").name("UseGradients").raw({vaTrue})), "sides 15, look 2"},
      {"panel: UseGradients False keeps the look", make<TRzPanel>,
       close(root("TRzPanel").name("UseGradients").raw({vaFalse})), "sides 15, look 1"},
      {"button: FrameFlat True is HotTrack", make<TRzButton>, close(root("TRzButton").name("FrameFlat").raw({vaTrue})),
       "hot track 1"},
      {"bit button: FrameFlat True is HotTrack", make<TRzBitBtn>,
       close(root("TRzBitBtn").name("FrameFlat").raw({vaTrue})), "hot track 1"},
      {"button: FrameFlat False", make<TRzButton>, close(root("TRzButton").name("FrameFlat").raw({vaFalse})),
       "hot track 0"},
      {"frame controller: FrameFlat True", make<TRzFrameController>,
       close(root("TRzFrameController").name("FrameFlat").raw({vaTrue})),
       "hot track 1, visible 1, style 8, hot style 4"},  // fsStatus, fsLowered
      {"frame controller: FrameFocusStyle after FrameFlat", make<TRzFrameController>,
       close(root("TRzFrameController").name("FrameFlat").raw({vaTrue}).name("FrameFocusStyle").ident("fsButtonUp")),
       "hot track 1, visible 1, style 8, hot style 7"},
      {"frame controller: FrameFocusStyle in any case", make<TRzFrameController>,
       close(root("TRzFrameController").name("FrameFocusStyle").ident("FSGROOVE")),
       "hot track 0, visible 0, style 1, hot style 2"},
      {"frame controller: FrameFlatStyle dropped", make<TRzFrameController>,
       close(root("TRzFrameController").name("FrameFlatStyle").ident("fsRaised")),
       "hot track 0, visible 0, style 1, hot style 10"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TComponent> component = c.maker();
    // Even a dropped property must have its value consumed, or the reader would take the value's
    // bytes for the next property name and report an error here.
    EXPECT_EQ(readInto(*component, c.stream), "read");
    EXPECT_EQ(describe(component.get()), c.state);
    // The loading flag has to be gone once the read is over, or the component would go on behaving
    // as if its stream were still being read.
    EXPECT_FALSE(component->ComponentState.Contains(csLoading));
  }
}

// Each stream breaks one rule, and the reason must name the property, the value or the value type.
// The types are the stream's own tag numbers: an identifier is 7 and True is 9. Integers are
// little-endian and signed, so the int8 byte FF is -1 and the int32 bytes FF FF FF 7F are
// 2147483647.
TEST(StoredProperties, ABadOldValueOrAPropertyNotStoredIsRefusedWithItsReason) {
  const struct {
    const char* name;
    Maker maker;
    std::vector<uint8_t> stream;
    const char* reason;
  } kBad[] = {
      {"a frame style outside the stored range", make<TRzFrameController>,
       close(root("TRzFrameController").name("FrameFocusStyle").ident("fsFlatRounded")),
       "property FrameFocusStyle of 'C': invalid value fsFlatRounded"},
      {"no frame style", make<TRzFrameController>,
       close(root("TRzFrameController").name("FrameFocusStyle").ident("fsBogus")), "invalid value fsBogus"},
      {"an identifier for UseGradients", make<TRzPanel>, close(root("TRzPanel").name("UseGradients").ident("True2")),
       "value type 7 where a Boolean belongs"},
      {"a Boolean for FrameSides", make<TRzLabel>, close(root("TRzLabel").name("FrameSides").raw({vaTrue})),
       "value type 9 where a set belongs"},
      {"a published property", make<TRzButton>, close(root("TRzButton").name("HotTrack").raw({vaTrue})),
       "property HotTrack of 'C': the component stores no property of that name"},
      {"another control's old property", make<TRzLabel>, close(root("TRzLabel").name("FrameFlat").raw({vaTrue})),
       "property FrameFlat of 'C'"},
      {"a negative row thickness", make<TRzCustomTabControl>,
       close(root("TRzCustomTabControl").name("FixedDimension").raw({vaInt8, 0xFF})),
       "property FixedDimension of 'C': invalid value -1"},
      {"a row thickness no screen shows", make<TRzCustomTabControl>,
       close(root("TRzCustomTabControl").name("FixedDimension").raw({vaInt32, 0xFF, 0xFF, 0xFF, 0x7F})),
       "invalid value 2147483647"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TComponent> component = c.maker();
    const std::string error = readInto(*component, c.stream);
    // A search rather than an equality, since several rows give just the part of the message that
    // matters to them.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refused stream leaves the read half way, and the loading flag must be cleared on that path
    // as well.
    EXPECT_FALSE(component->ComponentState.Contains(csLoading));
  }
}

// Registers a class for the writer while it lives.
template <class C>
struct Registered {
  // Keeps the pointer and not a copy, so the text must outlive this object; the callers pass
  // literals.
  explicit Registered(const char* n) : name(n) { RegisterClass<C>(name); }
  // Runs also when a failed ASSERT leaves the test early, so the registration does not reach later
  // tests.
  ~Registered() { UnRegisterClass(name); }
  const char* name;
};

std::vector<uint8_t> written(TComponent& c) {
  c.SetName("C");
  TMemoryStream out;
  // The writer is a temporary that is destroyed at the end of this statement, before the bytes are
  // taken from the stream.
  TWriter(out).WriteRootComponent(&c);
  return out.Bytes();
}

// The setters bring about the states that UseGradients and FrameFlat used to stand for, so a
// writer that still stored them would add bytes. The expected streams hold nothing but class, name
// and the end marks.
TEST(StoredProperties, OldPropertiesAreNeverWritten) {
  Registered<TRzLabel> label("TRzLabel");
  Registered<TRzPanel> panel("TRzPanel");
  Registered<TRzButton> button("TRzButton");
  Registered<TRzFrameController> controller("TRzFrameController");
  TRzLabel l(nullptr);
  TRzPanel p(nullptr);
  p.SetVisualStyle(vsGradient);
  TRzButton b(nullptr);
  b.SetHotTrack(true);
  TRzFrameController fc(nullptr);
  fc.SetFrameHotTrack(true);
  EXPECT_EQ(written(l), FormBytes().open("TRzLabel", "C").end().b);
  EXPECT_EQ(written(p), FormBytes().open("TRzPanel", "C").end().b);
  EXPECT_EQ(written(b), FormBytes().open("TRzButton", "C").end().b);
  EXPECT_EQ(written(fc), FormBytes().open("TRzFrameController", "C").end().b);
}

TEST(StoredProperties, TheTabRowThicknessIsAlwaysWrittenAndPreloadedWhenRead) {
  Registered<TRzCustomTabControl> tabs("TRzCustomTabControl");
  // 0 shows that the value is written even when it is zero, 37 fits one byte, and 300 needs two.
  for (int thickness : {0, 37, 300}) {
    SCOPED_TRACE(thickness);
    TRzCustomTabControl original(nullptr);
    original.SetFixedDimension(thickness);
    const std::vector<uint8_t> bytes = written(original);
    FormBytes expected = root("TRzCustomTabControl").name("FixedDimension");
    // The smallest integer type that holds the value is expected. A signed byte ends at 127, so
    // 300, which is 0x012C, becomes vaInt16 followed by 0x2C and 0x01, low byte first.
    if (thickness < 128)
      expected.raw({vaInt8, uint8_t(thickness)});
    else
      expected.raw({vaInt16, uint8_t(thickness), uint8_t(thickness >> 8)});
    EXPECT_EQ(bytes, close(expected));
    TRzCustomTabControl copy(nullptr);
    ASSERT_EQ(readInto(copy, bytes), "read");
    EXPECT_EQ(copy.FixedDimension(), thickness);  // until the next layout computes it again
  }
}

}  // namespace
