// The class registry and the component tree of form streams: write, read back, and refuse
// malformed streams with their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/formstreams.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"
#include "tests/support/formbytes.h"

namespace {

// A component with children of its own: it joins the component being read around it, and
// gives its children in the order it keeps them.
struct Node : TComponent {
  using TComponent::TComponent;
  // Links this component to the one around it after the base class has read its state. The cast
  // gives null when there is no surrounding component or it is not a Node, and then neither
  // children nor parentNode changes.
  void ReadState(TReader& Reader) override {
    TComponent::ReadState(Reader);
    if (auto* parent = dynamic_cast<Node*>(Reader.Parent())) {
      parent->children.push_back(this);
      parentNode = parent;
    }
  }
  // The order of children becomes the order in the stream, whatever order the components were
  // created in. The second parameter goes unused.
  void GetChildren(const TGetChildProc& Proc, TComponent*) override {
    for (Node* c : children) Proc(c);
  }
  // The child is taken out before it is put back, so Order counts positions among the remaining
  // children: with [A, B, C], moving C to 0 leaves [A, B] and then gives [C, A, B]. Order must lie
  // between 0 and the number of those left, and Child must be a Node.
  void SetChildOrder(TComponent* Child, int Order) override {
    std::erase(children, Child);
    children.insert(children.begin() + Order, static_cast<Node*>(Child));
  }
  // Notes whether csReading is still set at this moment and counts the calls, so that a test can
  // tell a notification that came too early or twice.
  void Loaded() override {
    TComponent::Loaded();
    loadedWhileReading = ComponentState.Contains(csReading);
    ++loadedCalls;
  }
  // Plain pointers that keep order and nesting. Lifetime belongs to the owner given to the
  // constructor, which need not be the parent: A1 sits below A but is owned by the root.
  std::vector<Node*> children;
  Node* parentNode = nullptr;
  int loadedCalls = 0;
  bool loadedWhileReading = false;
};
// Behaves like Node but is a distinct C++ type, so a test can see whether the registry tells a
// class from its base.
struct OtherNode : Node {
  using Node::Node;
};
// Derives from a registered class without being registered itself; the registry and the writer
// must not take it for a TNode.
struct Unregistered : Node {
  using Node::Node;
};

// The class registry is shared by the whole process, so the fixture enters its classes before a
// test and takes them out afterwards. The root owns the nodes that a test builds with add.
class FormStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClass<Node>("TNode");
    RegisterClass<OtherNode>("TOtherNode");
  }
  // The registry test has already removed TNode when this runs, so UnRegisterClass has to accept a
  // name that is no longer registered.
  void TearDown() override {
    UnRegisterClass("TNode");
    UnRegisterClass("TOtherNode");
  }
  // Pass made to add a node of a derived class; otherwise a plain Node owned by the root is
  // created, even when parent is a deeper node. parentNode is not set here, only by reading.
  Node* add(Node* parent, const std::string& name, Node* made = nullptr) {
    Node* n = made ? made : new Node(&root);
    n->SetName(name);
    parent->children.push_back(n);
    return n;
  }
  // The tree below a node as "name(child child)".
  static std::string shape(const Node* n) {
    std::string s = n->Name();
    // A leaf is its bare name, without parentheses. A root without a name starts with the
    // parenthesis, as in "(C A B)".
    if (n->children.empty()) return s;
    s += "(";
    for (size_t i = 0; i < n->children.size(); ++i) s += (i ? " " : "") + shape(n->children[i]);
    return s + ")";
  }
  // The writer is a temporary destroyed at the end of its statement, before the bytes are fetched.
  // An EWriteError passes through to the caller.
  std::vector<uint8_t> write(Node& from) {
    TMemoryStream out;
    TWriter(out).WriteRootComponent(&from);
    return out.Bytes();
  }
  // Reads into a root that exists already; the reader creates just the components below it.
  // Exceptions pass through, and the tests of malformed streams rely on that.
  void read(const std::vector<uint8_t>& bytes, Node& into) {
    TBytesStream in(bytes.data(), int64_t(bytes.size()));
    TReader(in).ReadRootComponent(&into);
  }
  Node root{nullptr};
};

using vep::test::FormBytes;
using vep::test::readError;

TEST_F(FormStreams, TheRegistryFindsAndCreatesClassesByName) {
  ASSERT_NE(GetClass("tnode"), nullptr);  // class names compare without case
  // FindClass returns a creator that is called with the owner of the new component.
  TComponent* made = FindClass("TNode")(&root);
  EXPECT_NE(dynamic_cast<Node*>(made), nullptr);
  // Together with the check before it, this shows that exactly the registered class was made and
  // not one derived from it.
  EXPECT_EQ(dynamic_cast<OtherNode*>(made), nullptr);
  EXPECT_EQ(made->Owner(), &root);
  EXPECT_EQ(RegisteredClassName(*made), "TNode");
  EXPECT_EQ(RegisteredClassName(OtherNode(nullptr)), "TOtherNode");
  // The lookup goes by the object's exact type: the registered base class does not lend its name,
  // and the result is empty.
  EXPECT_EQ(RegisteredClassName(Unregistered(nullptr)), "");

  EXPECT_NO_THROW(RegisterClass<Node>("TNode"));  // the same class again
  // A name stands for one class and a class has one name. "TNODE" clashes with "TNode" because
  // case does not count.
  const struct {
    const char* name;
    void (*registration)();
  } kClashes[] = {
      {"another class under a taken name", [] { RegisterClass<Unregistered>("TNODE"); }},
      {"a registered class under a second name", [] { RegisterClass<Node>("TNode2"); }},
  };
  for (const auto& c : kClashes) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.registration(), EFilerError);
  }
  // FindClass throws for an unknown name, where GetClass returns null. The try block is there to
  // check the message as well as the type.
  try {
    FindClass("TMissing");
    ADD_FAILURE() << "found";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message, "Class TMissing not found");
  }
  EXPECT_EQ(GetClass("TMissing"), nullptr);
  UnRegisterClass("TNode");
  EXPECT_EQ(GetClass("TNode"), nullptr);
}

TEST_F(FormStreams, ATreeReadsBackInItsStreamOrderAndHearsLoadedOnceRead) {
  root.SetName("Root");
  Node* a = add(&root, "A");
  add(a, "A1");
  add(a, "A2", new OtherNode(&root));
  add(&root, "B");
  // Swapping the children makes their order differ from the order of creation, so the result below
  // shows that the stream follows GetChildren.
  root.children = {root.children[1], root.children[0]};  // B before A
  const std::vector<uint8_t> bytes = write(root);

  Node copy(nullptr);
  read(bytes, copy);
  EXPECT_EQ(shape(&copy), "(B A(A1 A2))");  // the root keeps its own name
  EXPECT_EQ(copy.ComponentCount(), 4);      // the root owns everything read
  auto* a2 = dynamic_cast<OtherNode*>(copy.FindComponent("A2"));
  ASSERT_NE(a2, nullptr);
  // The parent is A although the owner is the root: nesting and ownership are restored separately.
  EXPECT_EQ(a2->parentNode, copy.FindComponent("A"));
  for (Node* n : {static_cast<Node*>(&copy), static_cast<Node*>(a2)}) {
    EXPECT_EQ(n->loadedCalls, 1);
    EXPECT_FALSE(n->loadedWhileReading);
    EXPECT_FALSE(n->ComponentState.Contains(csLoading));
  }
  // A name is a length byte and its characters. The copy has no name, so the four characters of
  // "Root" are missing while a length byte of 0 remains.
  EXPECT_EQ(write(copy).size(), bytes.size() - 4);  // the same tree, without the root's name
}

TEST_F(FormStreams, AStoredChildPositionReordersTheParentsChildren) {
  // 0xF2 announces a stored position, 2 is the type of a one-byte integer and 0 is its value. C
  // comes last in the stream, after A and B, and is then moved to the front through SetChildOrder.
  const std::vector<uint8_t> bytes = FormBytes()
                                         .open("TNode", "")
                                         .open("TNode", "A").end()
                                         .open("TNode", "B").end()
                                         .raw({0xF2, 2, 0}).open("TNode", "C").end()  // child position 0
                                         .end()
                                         .b;
  Node copy(nullptr);
  read(bytes, copy);
  EXPECT_EQ(shape(&copy), "(C A B)");
}

TEST_F(FormStreams, MalformedStreamsFailWithTheirReasonAndLeaveNothingLoading) {
  // The reason is a part of the expected message. The rows break the stream at different depths:
  // signature, name, child list, property, class name and child position.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } kBad[] = {
      {"no signature", {'T', 'P', 'F', '1', 5, 'T', 'N', 'o', 'd', 'e', 0, 0, 0}, "no TPF0 signature"},
      {"cut inside a name", FormBytes().open("TNode", "").name("TNode").cut(2).b, "ends early"},
      {"children without an end", FormBytes().open("TNode", "").open("TNode", "A").end().b, "ends inside a list"},
      {"a property", FormBytes().name("TNode").name("").name("Width").raw({2, 7}).end().end().b,
       "property Width"},
      {"an empty class name", FormBytes().open("TNode", "").raw({0xF0}).name("").b, "without a class name"},
      {"a child position of no integer type", FormBytes().open("TNode", "").raw({0xF2, 9}).b, "value type 9"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    Node copy(nullptr);
    const std::string error = readError(c.bytes, copy);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A failed read must clear the loading state of the root and must not call Loaded, since the
    // tree was not completed.
    EXPECT_FALSE(copy.ComponentState.Contains(csLoading));
    EXPECT_EQ(copy.loadedCalls, 0);
  }

  // A class nobody registered: the components read before it stay, the failing one goes.
  Node copy(nullptr);
  const std::vector<uint8_t> unknown =
      FormBytes().open("TNode", "").open("TNode", "A").end().open("TGhost", "G").end().end().b;
  try {
    read(unknown, copy);
    ADD_FAILURE() << "read";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message, "Class TGhost not found");
  }
  // A was complete before TGhost came up, so it stays as the one component. The assertion also
  // guards the access by index that follows.
  ASSERT_EQ(copy.ComponentCount(), 1);
  EXPECT_FALSE(copy.Components(0)->ComponentState.Contains(csLoading));

  // Nesting without end is refused before the stack runs out.
  FormBytes deep;
  deep.open("TNode", "");
  // With the root this makes 100,001 components, each inside the one before it, so a reader that
  // recursed for every level would need as many stack frames.
  for (int i = 0; i < 100000; ++i) deep.open("TNode", "");
  Node deepCopy(nullptr);
  EXPECT_THROW(read(deep.b, deepCopy), EReadError);
}

TEST_F(FormStreams, AComponentOfAnUnregisteredClassIsNotWrittenAtAll) {
  add(&root, "A");
  // U comes after the valid A, so the writer meets the unregistered class with a registered
  // sibling ahead of it.
  add(&root, "U", new Unregistered(&root));
  TMemoryStream out;
  try {
    TWriter(out).WriteRootComponent(&root);
    ADD_FAILURE() << "written";
  } catch (const EWriteError& e) {
    EXPECT_NE(e.Message.find("'U' is not registered"), std::string::npos) << e.Message;
  }
  // children[1] is U, the component that was refused; the exception must not leave it marked as
  // being written.
  EXPECT_FALSE(root.children[1]->ComponentState.Contains(csWriting));
}

// A component that stores one property of each value kind itself; Old is read but never written.
struct Props : Node {
  using Node::Node;
  int count = 0;
  std::string caption, style;
  std::vector<std::string> sides;
  bool flag = false;
  std::vector<int> items;
  bool old = false;
  bool stored = true;  // whether the written properties are written
  // One set of definitions serves both directions: a reader uses the first callback of a property,
  // a writer the second, and the last argument says whether there is something to write. The base
  // class goes first so that its own properties stay defined.
  void DefineProperties(TFiler& Filer) override {
    Node::DefineProperties(Filer);
    Filer.DefineProperty("Count", [this](TReader& r) { count = r.ReadInteger(); },
                         [this](TWriter& w) { w.WriteInteger(count); }, stored);
    Filer.DefineProperty("Caption", [this](TReader& r) { caption = r.ReadString(); },
                         [this](TWriter& w) { w.WriteString(caption); }, stored);
    Filer.DefineProperty("Style", [this](TReader& r) { style = r.ReadIdent(); },
                         [this](TWriter& w) { w.WriteIdent(style); }, stored);
    Filer.DefineProperty("Sides", [this](TReader& r) { sides = r.ReadSet(); },
                         [this](TWriter& w) { w.WriteSet(sides); }, stored);
    Filer.DefineProperty("Flag", [this](TReader& r) { flag = r.ReadBoolean(); },
                         [this](TWriter& w) { w.WriteBoolean(flag); }, stored);
    Filer.DefineProperty(
        "Items",
        [this](TReader& r) {
          // Reading replaces the list instead of adding to what the component already held.
          items.clear();
          r.ReadListBegin();
          while (!r.EndOfList()) items.push_back(r.ReadInteger());
        },
        [this](TWriter& w) {
          w.WriteListBegin();
          for (int i : items) w.WriteInteger(i);
          w.WriteListEnd();
        },
        stored);
    // The last argument is true, so it is the null writer alone that keeps Old out of a written
    // stream.
    Filer.DefineProperty("Old", [this](TReader& r) { old = r.ReadBoolean(); }, nullptr, true);
  }
  // Puts the values that can be read into one string, so a value that lands in the wrong property
  // shows up too. A fresh component gives "0||||F|", and old appends "|old".
  std::string describe() const {
    std::string s = IntToStr(count) + "|" + caption + "|" + style + "|";
    for (const std::string& m : sides) s += m + ",";
    s += flag ? "|T|" : "|F|";
    for (int i : items) s += IntToStr(i) + ",";
    return s + (old ? "|old" : "");
  }
};

class StoredProperties : public FormStreams {
 protected:
  void SetUp() override {
    FormStreams::SetUp();
    RegisterClass<Props>("TProps");
  }
  void TearDown() override {
    UnRegisterClass("TProps");
    FormStreams::TearDown();
  }
  // A root of class TProps holding one property with the value bytes given.
  static std::vector<uint8_t> holding(const std::string& property, const std::vector<uint8_t>& value) {
    // The first end closes the property list, the second the empty child list.
    FormBytes f{endingWith(property, value)};
    return f.end().end().b;
  }
  // The same stream, ending right after the value.
  static std::vector<uint8_t> endingWith(const std::string& property, const std::vector<uint8_t>& value) {
    FormBytes f;
    f.name("TProps").name("P").name(property);
    f.b.insert(f.b.end(), value.begin(), value.end());
    return f.b;
  }
};

TEST_F(StoredProperties, EveryValueKindReadsFromItsBytes) {
  // The first byte of a value is its type, and numbers have their low byte first: {3, 0x00, 0x80}
  // is the 16-bit 0x8000, which is -32768. Type 6 has a one-byte length, types 12 and 20 a
  // four-byte one. A set is a row of names ended by an empty name; in the list, {3, 0, 1} is 256.
  const struct {
    const char* property;
    std::vector<uint8_t> value;
    const char* described;
  } kValues[] = {
      {"Count", {2, 0xFE}, "-2||||F|"},
      {"Count", {3, 0x00, 0x80}, "-32768||||F|"},
      {"Count", {4, 0x78, 0x56, 0x34, 0x12}, "305419896||||F|"},
      {"count", {2, 7}, "7||||F|"},  // property names compare without case
      {"Caption", {6, 3, 'a', 'b', 'c'}, "0|abc|||F|"},
      {"Caption", {6, 1, 0xE9}, "0|\xC3\xA9|||F|"},  // 8-bit strings are of the Windows code page
      {"Caption", {12, 2, 0, 0, 0, 'h', 0xE9}, "0|h\xC3\xA9|||F|"},
      {"Caption", {20, 2, 0, 0, 0, 0xC3, 0xA9}, "0|\xC3\xA9|||F|"},
      {"Style", {7, 4, 'f', 's', 'U', 'p'}, "0||fsUp||F|"},
      {"Style", {9}, "0||True||F|"},
      {"Style", {13}, "0||nil||F|"},
      {"Sides", {11, 6, 's', 'd', 'L', 'e', 'f', 't', 5, 's', 'd', 'T', 'o', 'p', 0}, "0|||sdLeft,sdTop,|F|"},
      {"Sides", {11, 0}, "0||||F|"},
      {"Flag", {9}, "0||||T|"},
      {"Flag", {8}, "0||||F|"},
      {"Items", {1, 2, 5, 3, 0, 1, 0}, "0||||F|5,256,"},
      {"Items", {1, 0}, "0||||F|"},
      {"Old", {9}, "0||||F||old"},
  };
  for (const auto& c : kValues) {
    SCOPED_TRACE(c.property + std::string(" ") + c.described);
    Props p(nullptr);
    read(holding(c.property, c.value), p);
    EXPECT_EQ(p.describe(), c.described);
  }
}

TEST_F(StoredProperties, WrittenPropertiesReadBackAndUnwrittenOnesStayOut) {
  Props original(nullptr);
  original.count = -40000;
  original.caption = std::string(300, 'x') + "\xC3\xA9";  // past a length byte, and not ASCII
  // An identifier spelled like a Boolean value must come back as the same text.
  original.style = "False";
  original.sides = {"sdLeft", "sdBottom"};
  original.flag = true;
  // One number for each stored size: 1 fits one byte, -200 needs two and 70000 needs four.
  original.items = {1, -200, 70000};
  // Set to true so that the copy would show it if it had been written.
  original.old = true;
  auto* quiet = new Props(&original);  // a child whose definitions say it has nothing to store
  quiet->SetName("Quiet");
  quiet->stored = false;
  // Differs from the default, so the 0 found in the copy proves that the value was left out.
  quiet->count = 5;
  original.children.push_back(quiet);
  TMemoryStream out;
  TWriter(out).WriteRootComponent(&original);
  const std::vector<uint8_t> bytes = out.Bytes();
  // The -1 drops the terminating zero of the literal, which is not in the stream.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("Old"), std::end("Old") - 1), bytes.end())
      << "a property without a writer is never written";

  Props copy(nullptr);
  read(bytes, copy);
  EXPECT_EQ(copy.describe(), "-40000|" + original.caption + "|False|sdLeft,sdBottom,|T|1,-200,70000,");
  ASSERT_EQ(copy.children.size(), 1u);
  EXPECT_EQ(static_cast<Props*>(copy.children[0])->count, 0);

  // Integers take the smallest of the three sizes that holds them.
  const struct {
    int value;
    // The rows sit on the limits: 127 and -128 are the last to fit one byte, 128 is the first to
    // need two, and 32768 is the first to need four.
    uint8_t type;
  } kSizes[] = {{127, 2}, {-128, 2}, {128, 3}, {-32768, 3}, {32768, 4}, {INT32_MIN, 4}};
  for (const auto& c : kSizes) {
    SCOPED_TRACE(c.value);
    Props p(nullptr);
    p.count = c.value;
    TMemoryStream s;
    TWriter(s).WriteRootComponent(&p);
    const std::vector<uint8_t> b = s.Bytes();
    const auto at = std::search(b.begin(), b.end(), std::begin("Count"), std::end("Count") - 1);
    ASSERT_NE(at, b.end());
    // "Count" has five characters, so the byte at offset 5 from its start is the type of the
    // value.
    EXPECT_EQ(*(at + 5), c.type);
    Props back(nullptr);
    read(b, back);
    EXPECT_EQ(back.count, c.value);
  }
}

TEST_F(StoredProperties, AValueOfTheWrongKindOrCutShortIsRefusedWithItsReason) {
  // The cut streams use endingWith because the zero bytes that holding appends would pass for the
  // missing end of the set or list. The long string gives its length as 0x7FFFFFF0 but has one
  // byte left, so it must be refused as too short.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } kBad[] = {
      {"an integer for a Boolean", holding("Flag", {2, 1}), "property Flag of 'P': value type 2 where a Boolean belongs"},
      {"a Boolean for a set", holding("Sides", {8}), "value type 8 where a set belongs"},
      {"an integer for an identifier", holding("Style", {2, 1}), "where an identifier belongs"},
      {"an unknown value type", holding("Count", {99}), "value type 99 where an integer belongs"},
      {"a string promising 2 GB", endingWith("Caption", {20, 0xF0, 0xFF, 0xFF, 0x7F, 'a'}), "ends early"},
      {"a set without its end", endingWith("Sides", {11, 1, 'a'}), "ends early"},
      {"a list without its end", endingWith("Items", {1, 2, 5}), "ends inside a list"},
      {"a property nobody defines", holding("Width", {2, 7}),
       "property Width of 'P': the component stores no property of that name"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    Props copy(nullptr);
    copy.SetName("P");  // a root keeps its own name
    const std::string error = readError(c.bytes, copy);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(copy.ComponentState.Contains(csLoading));
  }
}

TEST(FormStreamControls, ControlsReadBackIntoTheirParentsInZOrder) {
  // This test does not use the fixture, so it registers its classes itself and removes them again
  // at the end.
  RegisterClass<TForm>("TForm");
  RegisterClass<TPanel>("TPanel");
  RegisterClass<TEdit>("TEdit");
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetName("Panel1");
  panel->SetParent(&form);
  auto* inner = new TEdit(&form);
  inner->SetName("Inner");
  // Inner is owned by the form but placed in the panel, so it has to come back inside the panel
  // and not among the form's own controls.
  inner->SetParent(panel);
  auto* outer = new TEdit(&form);
  outer->SetName("Outer");
  outer->SetParent(&form);
  // Moves Outer behind Panel1, to index 0. Without this the z-order would match the order of
  // creation and the test could not tell them apart.
  outer->SendToBack();
  TMemoryStream stream;
  TWriter(stream).WriteRootComponent(&form);

  TForm copy(nullptr);
  // The writer left the position at the end of the same stream, so it must go back to the start
  // before reading.
  stream.SetPosition(0);
  TReader(stream).ReadRootComponent(&copy);
  ASSERT_EQ(copy.ControlCount(), 2);
  EXPECT_EQ(copy.Controls(0)->Name(), "Outer");
  EXPECT_EQ(copy.Controls(1)->Name(), "Panel1");
  auto* panelCopy = dynamic_cast<TPanel*>(copy.Controls(1));
  ASSERT_NE(panelCopy, nullptr);
  ASSERT_EQ(panelCopy->ControlCount(), 1);
  EXPECT_EQ(panelCopy->Controls(0)->Name(), "Inner");
  EXPECT_EQ(panelCopy->Controls(0)->Owner(), &copy);
  for (const char* name : {"TForm", "TPanel", "TEdit"}) UnRegisterClass(name);
}

}  // namespace
