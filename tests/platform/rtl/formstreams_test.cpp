// The class registry and the component tree of form streams: write, read back, and refuse
// malformed streams with their reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/formstreams.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

namespace {

// A component with children of its own: it joins the component being read around it, and
// gives its children in the order it keeps them.
struct Node : TComponent {
  using TComponent::TComponent;
  void ReadState(TReader& Reader) override {
    TComponent::ReadState(Reader);
    if (auto* parent = dynamic_cast<Node*>(Reader.Parent())) {
      parent->children.push_back(this);
      parentNode = parent;
    }
  }
  void GetChildren(const TGetChildProc& Proc, TComponent*) override {
    for (Node* c : children) Proc(c);
  }
  void SetChildOrder(TComponent* Child, int Order) override {
    std::erase(children, Child);
    children.insert(children.begin() + Order, static_cast<Node*>(Child));
  }
  void Loaded() override {
    TComponent::Loaded();
    loadedWhileReading = ComponentState.Contains(csReading);
    ++loadedCalls;
  }
  std::vector<Node*> children;
  Node* parentNode = nullptr;
  int loadedCalls = 0;
  bool loadedWhileReading = false;
};
struct OtherNode : Node {
  using Node::Node;
};
struct Unregistered : Node {
  using Node::Node;
};

class FormStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClass<Node>("TNode");
    RegisterClass<OtherNode>("TOtherNode");
  }
  void TearDown() override {
    UnRegisterClass("TNode");
    UnRegisterClass("TOtherNode");
  }
  Node* add(Node* parent, const std::string& name, Node* made = nullptr) {
    Node* n = made ? made : new Node(&root);
    n->SetName(name);
    parent->children.push_back(n);
    return n;
  }
  // The tree below a node as "name(child child)".
  static std::string shape(const Node* n) {
    std::string s = n->Name();
    if (n->children.empty()) return s;
    s += "(";
    for (size_t i = 0; i < n->children.size(); ++i) s += (i ? " " : "") + shape(n->children[i]);
    return s + ")";
  }
  std::vector<uint8_t> write(Node& from) {
    TMemoryStream out;
    TWriter(out).WriteRootComponent(&from);
    return out.Bytes();
  }
  void read(const std::vector<uint8_t>& bytes, Node& into) {
    TBytesStream in(bytes.data(), int64_t(bytes.size()));
    TReader(in).ReadRootComponent(&into);
  }
  Node root{nullptr};
};

// Form-stream bytes, built piece by piece.
struct FormBytes {
  std::vector<uint8_t> b{'T', 'P', 'F', '0'};
  FormBytes& raw(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
  FormBytes& name(const std::string& s) {
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // A component's header and its empty property list; its children and end marker follow.
  FormBytes& open(const std::string& cls, const std::string& nm) { return name(cls).name(nm).raw({0}); }
  FormBytes& end() { return raw({0}); }
  FormBytes& cut(size_t n) {
    b.resize(b.size() - n);
    return *this;
  }
};

TEST_F(FormStreams, TheRegistryFindsAndCreatesClassesByName) {
  ASSERT_NE(GetClass("tnode"), nullptr);  // class names compare without case
  TComponent* made = FindClass("TNode")(&root);
  EXPECT_NE(dynamic_cast<Node*>(made), nullptr);
  EXPECT_EQ(dynamic_cast<OtherNode*>(made), nullptr);
  EXPECT_EQ(made->Owner(), &root);
  EXPECT_EQ(RegisteredClassName(*made), "TNode");
  EXPECT_EQ(RegisteredClassName(OtherNode(nullptr)), "TOtherNode");
  EXPECT_EQ(RegisteredClassName(Unregistered(nullptr)), "");

  EXPECT_NO_THROW(RegisterClass<Node>("TNode"));  // the same class again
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
  root.children = {root.children[1], root.children[0]};  // B before A
  const std::vector<uint8_t> bytes = write(root);

  Node copy(nullptr);
  read(bytes, copy);
  EXPECT_EQ(shape(&copy), "(B A(A1 A2))");  // the root keeps its own name
  EXPECT_EQ(copy.ComponentCount(), 4);      // the root owns everything read
  auto* a2 = dynamic_cast<OtherNode*>(copy.FindComponent("A2"));
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(a2->parentNode, copy.FindComponent("A"));
  for (Node* n : {static_cast<Node*>(&copy), static_cast<Node*>(a2)}) {
    EXPECT_EQ(n->loadedCalls, 1);
    EXPECT_FALSE(n->loadedWhileReading);
    EXPECT_FALSE(n->ComponentState.Contains(csLoading));
  }
  EXPECT_EQ(write(copy).size(), bytes.size() - 4);  // the same tree, without the root's name
}

TEST_F(FormStreams, AStoredChildPositionReordersTheParentsChildren) {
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
    try {
      read(c.bytes, copy);
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message.find(c.reason), std::string::npos) << e.Message;
    }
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
  ASSERT_EQ(copy.ComponentCount(), 1);
  EXPECT_FALSE(copy.Components(0)->ComponentState.Contains(csLoading));

  // Nesting without end is refused before the stack runs out.
  FormBytes deep;
  deep.open("TNode", "");
  for (int i = 0; i < 100000; ++i) deep.open("TNode", "");
  Node deepCopy(nullptr);
  EXPECT_THROW(read(deep.b, deepCopy), EReadError);
}

TEST_F(FormStreams, AComponentOfAnUnregisteredClassIsNotWrittenAtAll) {
  add(&root, "A");
  add(&root, "U", new Unregistered(&root));
  TMemoryStream out;
  try {
    TWriter(out).WriteRootComponent(&root);
    ADD_FAILURE() << "written";
  } catch (const EWriteError& e) {
    EXPECT_NE(e.Message.find("'U' is not registered"), std::string::npos) << e.Message;
  }
  EXPECT_FALSE(root.children[1]->ComponentState.Contains(csWriting));
}

TEST(FormStreamControls, ControlsReadBackIntoTheirParentsInZOrder) {
  RegisterClass<TForm>("TForm");
  RegisterClass<TPanel>("TPanel");
  RegisterClass<TEdit>("TEdit");
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetName("Panel1");
  panel->SetParent(&form);
  auto* inner = new TEdit(&form);
  inner->SetName("Inner");
  inner->SetParent(panel);
  auto* outer = new TEdit(&form);
  outer->SetName("Outer");
  outer->SetParent(&form);
  outer->SendToBack();
  TMemoryStream stream;
  TWriter(stream).WriteRootComponent(&form);

  TForm copy(nullptr);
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
