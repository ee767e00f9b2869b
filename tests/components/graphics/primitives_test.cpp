// The primitive components: their property definitions, how the property
// values become colours, codes and half extents, what the redraw writes
// into the node, and the texts' sizing after a compile.
#include "components/graphics/primitives.h"

#include <utility>
#include <vector>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>

#include "base/text/convert.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "components/model/members.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "graphics/mesh/complexmodel.h"
#include "graphics/mesh/meshmodel.h"
#include "support/hosted_manager.h"

namespace {

class Primitives : public ::testing::Test {
 protected:
  template <typename T>
  T* Make() {
    auto* c = new T;
    man.LinkChild(c, man.GetRoot());
    return c;
  }
  static void Set(BvCmpnt* c, const wchar_t* target, const char* text) {
    BvCmpntValue* value = c->FindPropertyValue(target);
    ASSERT_NE(value, nullptr);
    value->data = text;
  }
  // No stored value at all.
  static void Unset(BvCmpnt* c, const wchar_t* target) { c->RemoveProperty(target); }
  static std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }
  static void Events(BvCmpntPrimitive* c) {
    c->ReadProperties();
    c->WriteNode();
  }
  static void ExpectHalf(const BvCmpnt* c, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(c->GetHalfExtents()[0], x);
    EXPECT_DOUBLE_EQ(c->GetHalfExtents()[1], y);
    EXPECT_DOUBLE_EQ(c->GetHalfExtents()[2], z);
  }

  testsupport::HostedManager man;
};

TEST_F(Primitives, NewShapeHasItsPropertiesAndDrawsARedBox) {
  BvCmpnt_Shape* shape = Make<BvCmpnt_Shape>();
  struct Row {
    const char* target;
    const char* value;
    bool hiddenAfterEvents;
  };
  const Row rows[] = {{"Shape", "0", false},   {"Color", "255", false}, {"Outline", "0", false},
                      {"Thickness", "0", false}, {"Image", "", false},   {"Model", "", true},
                      {"Unit", "", true}};
  const BvCmpntProperty* folder = shape->PropertyRoot().firstChild;
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->isProperty, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    const BvCmpntProperty* p = shape->FindProperty(Wide(row.target));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parent, folder);
    EXPECT_EQ(p->notStored, 1);
    EXPECT_EQ(shape->GetStoredValueText(row.target), row.value);
  }
  EXPECT_EQ(shape->FindProperty(L"Unit")->hidden, 1);

  Events(shape);
  for (const Row& row : rows)
    EXPECT_EQ(shape->FindProperty(Wide(row.target))->hidden, row.hiddenAfterEvents ? 1 : 0) << row.target;
  ExpectHalf(shape, 0.5, 0.5, 0.5);
  const BvCmpntGfxNode* node = shape->Node();
  EXPECT_EQ(node->kind, 144u);
  EXPECT_EQ(node->fillColour.x, 1.0);
  EXPECT_EQ(node->fillColour.y, 0.0);
  EXPECT_EQ(node->fillColour.w, 1.0);
  EXPECT_EQ(node->lineColour.x, 0.0);
  EXPECT_EQ(node->lineColour.w, 1.0);
  EXPECT_EQ(node->lineWidth, 0.0);
  bool busy = true;
  EXPECT_TRUE(shape->HasEventHandler(nullptr, 4, busy));
  EXPECT_FALSE(busy);
  busy = true;
  EXPECT_FALSE(shape->HasEventHandler(nullptr, 8, busy));
  EXPECT_FALSE(busy);
}

// Every shape holds the same captions, descriptions and list texts: they
// are kept once for all of them, also through a load and a copy, and what
// one shape's definition is given stays its own.
TEST_F(Primitives, ShapesShareTheTextsOfTheirDefinitions) {
  BvCmpnt_Shape* a = Make<BvCmpnt_Shape>();
  BvCmpnt_Shape* b = Make<BvCmpnt_Shape>();
  std::unique_ptr<BvCmpnt> copy(a->Clone());
  for (const wchar_t* target : {L"Shape", L"Color", L"Unit"}) {
    SCOPED_TRACE(Utf16ToUtf8(target));
    const BvCmpntProperty* pa = a->FindProperty(target);
    const BvCmpntProperty* pb = b->FindProperty(target);
    const BvCmpntProperty* pc = copy->FindProperty(target);
    ASSERT_TRUE(pa && pb && pc);
    EXPECT_EQ(pa->name.data(), pb->name.data());
    EXPECT_EQ(pa->filter.data(), pb->filter.data());
    EXPECT_EQ(pa->info, pc->info);
    EXPECT_EQ(pa->filter, pc->filter);
  }
  EXPECT_EQ(std::as_const(*a).PropertyRoot().firstChild->name.data(),
            std::as_const(*b).PropertyRoot().firstChild->name.data());
  // Until one of them is changed, the two shapes read one definition.
  EXPECT_EQ(a->FindProperty(L"Shape"), b->FindProperty(L"Shape"));
  BvCmpntProperty* shape = a->FindPropertyForWriting(L"Shape");
  ASSERT_NE(shape, nullptr);
  EXPECT_NE(shape, b->FindProperty(L"Shape"));
  EXPECT_EQ(a->FindProperty(L"Shape"), shape);
  const std::wstring list = shape->filter;
  EXPECT_NE(list.find(L"\n"), std::wstring::npos);
  shape->filter = L"000One";
  shape->name = L"Form";
  EXPECT_EQ(b->FindProperty(L"Shape")->filter, list);
  EXPECT_NE(b->FindProperty(L"Shape")->name, L"Form");
  EXPECT_EQ(copy->FindProperty(L"Shape")->filter, list);
}

// Shapes read their kind's definitions until one of theirs changes; shapes
// that show the same properties read the same ones, in the kind's order.
TEST_F(Primitives, ShapesShareTheirKindsDefinitionsUntilOneOfThemChanges) {
  const auto targets = [](const BvCmpnt* c) {
    std::vector<std::wstring> out;
    const BvCmpntProperty* root = &c->PropertyRoot();
    for (const BvCmpntProperty* p = root->firstChild; p; p = p->NextInTree(root))
      if (p->isProperty) out.emplace_back(p->target);
    return out;
  };
  const std::vector<std::wstring> kindOrder = {L"Shape", L"Color", L"Outline", L"Thickness",
                                               L"Image", L"Model", L"Unit"};
  BvCmpnt_Shape* a = Make<BvCmpnt_Shape>();
  BvCmpnt_Shape* b = Make<BvCmpnt_Shape>();
  BvCmpnt_Shape* model = Make<BvCmpnt_Shape>();
  Set(a, L"Shape", "101");
  Set(b, L"Shape", "101");
  Set(model, L"Shape", "201");
  for (BvCmpnt_Shape* s : {a, b, model}) Events(s);
  ASSERT_NE(a->SharedKindProperties(), nullptr);
  EXPECT_EQ(a->SharedKindProperties(), b->SharedKindProperties());
  EXPECT_NE(a->SharedKindProperties(), model->SharedKindProperties());
  EXPECT_EQ(a->FindProperty(L"Model")->hidden, 1);
  EXPECT_EQ(model->FindProperty(L"Model")->hidden, 0);
  EXPECT_EQ(model->FindProperty(L"Image")->hidden, 1);
  EXPECT_EQ(targets(a), kindOrder);

  // Each change on a fresh shape: whether the shape still shares, and what
  // it reads after; a shape beside it reads the kind's definitions.
  struct Case {
    const char* what;
    std::function<void(BvCmpnt_Shape*)> change;
    bool stillShared;
    std::function<bool(const BvCmpnt_Shape*)> changed;
  };
  const Case cases[] = {
      {"hidden through the API", [](BvCmpnt_Shape* s) { s->SetPropertyVisible(L"Color", false); }, true,
       [](const BvCmpnt_Shape* s) { return s->FindProperty(L"Color")->hidden == 1; }},
      {"locked through the API", [](BvCmpnt_Shape* s) { s->SetPropertyWritable(L"Color", false); }, false,
       [](const BvCmpnt_Shape* s) { return s->FindProperty(L"Color")->locked == 1; }},
      {"list changed", [](BvCmpnt_Shape* s) { s->SetPropertyFilter(L"Shape", L"000One"); }, false,
       [](const BvCmpnt_Shape* s) { return s->FindProperty(L"Shape")->filter == L"000One"; }},
      {"renamed", [](BvCmpnt_Shape* s) { s->RenameProperty(s->FindProperty(L"Unit"), L"Scale"); }, false,
       [](const BvCmpnt_Shape* s) { return !s->FindProperty(L"Unit") && s->FindProperty(L"Scale"); }},
      {"removed", [](BvCmpnt_Shape* s) { s->RemoveProperty(L"Image"); }, false,
       [](const BvCmpnt_Shape* s) { return !s->FindProperty(L"Image") && s->Properties().GetCount() == 6; }},
      {"one added", [](BvCmpnt_Shape* s) {
         BvCmpntProperty templ;
         templ.isProperty = 1;
         templ.target = L"Extra";
         s->AddProperty(nullptr, templ, "1", false);
       }, false, [](const BvCmpnt_Shape* s) { return s->FindProperty(L"Extra") && s->Properties().GetCount() == 8; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BvCmpnt_Shape* shape = Make<BvCmpnt_Shape>();
    BvCmpnt_Shape* beside = Make<BvCmpnt_Shape>();
    Set(shape, L"Color", "77");
    // Read once before, so that the lookup kept from it is the one asked
    // again after the change.
    EXPECT_EQ(shape->GetStoredValueText("Color"), "77");
    std::map<std::wstring, std::string> before;
    shape->ForEachValue([&](std::wstring_view key, const BvCmpntValue& v) { before[std::wstring(key)] = v.data; });
    c.change(shape);
    EXPECT_EQ(shape->SharedKindProperties() != nullptr, c.stillShared);
    EXPECT_TRUE(c.changed(shape));
    EXPECT_EQ(shape->GetStoredValueText("Color"), "77");
    EXPECT_EQ(shape->GetStoredValueText("Shape"), "0");
    Set(shape, L"Color", "78");
    EXPECT_EQ(shape->GetStoredValueText("Color"), "78");
    // Every value the shape held before it still holds, its own, unless
    // its property went or was renamed; one value for each property.
    std::map<std::wstring, std::string> after;
    std::set<const BvCmpntValue*> besides;
    beside->ForEachValue([&](std::wstring_view, const BvCmpntValue& v) { besides.insert(&v); });
    shape->ForEachValue([&](std::wstring_view key, const BvCmpntValue& v) {
      after[std::wstring(key)] = v.data;
      EXPECT_EQ(besides.count(&v), 0u) << "a value the sibling holds";
    });
    EXPECT_EQ(shape->CountValues(), shape->Properties().GetCount());
    after[L"COLOR"] = "77";
    for (const auto& [key, data] : before) {
      if (!shape->FindProperty(key)) continue;
      EXPECT_EQ(after[key], data) << std::string(key.begin(), key.end());
    }
    if (shape->FindProperty(L"Scale")) {
      EXPECT_EQ(after[L"SCALE"], before[L"UNIT"]);
    }
    if (!c.stillShared) {
      for (const BvCmpntProperty* p = shape->PropertyRoot().firstChild; p; p = p->NextInTree(&shape->PropertyRoot()))
        EXPECT_EQ(p->owner, shape);
    }
    EXPECT_NE(beside->SharedKindProperties(), nullptr);
    EXPECT_EQ(targets(beside), kindOrder);
    EXPECT_EQ(beside->FindProperty(L"Color")->hidden, 0);
    EXPECT_EQ(beside->FindProperty(L"Color")->locked, 0);
    EXPECT_NE(beside->FindProperty(L"Shape")->filter, L"000One");
  }
}

// A shape sharing its kind's definitions has no root folder of its own;
// the one it makes when a definition becomes its own carries the folder id
// the shape took when it was made, whenever and however often it is made,
// and leaves no trace in the values or the order of the definitions.
TEST_F(Primitives, AShapesOwnRootFolderKeepsTheIdItTookWhenMade) {
  BvCmpnt_Shape* first = Make<BvCmpnt_Shape>();
  BvCmpnt_Shape* second = Make<BvCmpnt_Shape>();
  BvCmpnt_Shape* beside = Make<BvCmpnt_Shape>();
  ASSERT_NE(first->SharedKindProperties(), nullptr);
  const std::wstring kindRoot(first->PropertyRoot().target);
  // Owned in the other order than made.
  second->SetPropertyWritable(L"Color", false);
  first->SetPropertyWritable(L"Color", false);
  ASSERT_EQ(first->SharedKindProperties(), nullptr);
  const std::wstring firstRoot(first->PropertyRoot().target), secondRoot(second->PropertyRoot().target);
  EXPECT_EQ(first->PropertyRoot().owner, first);
  EXPECT_LT(firstRoot, secondRoot);
  EXPECT_EQ(firstRoot.size(), 9u);
  EXPECT_EQ(firstRoot[0], L'#');
  // Shared again, then own again: the same id, the same definitions.
  Set(first, L"Color", "55");
  ASSERT_TRUE(first->ShareKindPropertiesOf(*beside));
  EXPECT_EQ(first->GetStoredValueText("Color"), beside->GetStoredValueText("Color"));
  EXPECT_EQ(std::wstring(first->PropertyRoot().target), kindRoot);
  first->SetPropertyFilter(L"Shape", L"000One");
  EXPECT_EQ(std::wstring(first->PropertyRoot().target), firstRoot);
  std::vector<std::wstring> order;
  for (const BvCmpntProperty* p = first->PropertyRoot().firstChild; p; p = p->NextInTree(&first->PropertyRoot()))
    if (p->isProperty) order.emplace_back(p->target);
  EXPECT_EQ(order, (std::vector<std::wstring>{L"Shape", L"Color", L"Outline", L"Thickness", L"Image", L"Model",
                                              L"Unit"}));
  // A definition cleared: the component's definitions are its own, empty.
  first->ClearDefinition();
  EXPECT_EQ(first->PropertyRoot().firstChild, nullptr);
  EXPECT_EQ(std::wstring(first->PropertyRoot().target), firstRoot);
}

TEST_F(Primitives, ShapeCodesSetNodeKindHalfExtentsAndVisibleProperties) {
  struct Case {
    const char* code;
    uint32_t kind;
    double hx, hy, hz;
    bool outlineHidden, thicknessHidden;
  };
  // Applied in order to one shape: codes from 200 on keep what they found.
  const Case cases[] = {
      {"0", 144, 0.5, 0.5, 0.5, false, false},  {"101", 129, 0.5, 0.5, 0, false, false},
      {"150", 10, 0, 0.5, 0, true, false},      {"201", 4, 0, 0.5, 0, true, true},
      {"180", 6, 0, 0, 0, true, false},         {"200", 144, 0, 0, 0, true, true},
      {"99", 144, 0.5, 0.5, 0.5, false, false}, {"nonsense", 144, 0.5, 0.5, 0.5, false, false},
      {"4", 153, 0.5, 0.5, 0.5, false, false},
  };
  BvCmpnt_Shape* shape = Make<BvCmpnt_Shape>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Set(shape, L"Shape", c.code);
    Events(shape);
    EXPECT_EQ(shape->Node()->kind, c.kind);
    ExpectHalf(shape, c.hx, c.hy, c.hz);
    EXPECT_EQ(shape->FindProperty(L"Outline")->hidden, c.outlineHidden ? 1 : 0);
    EXPECT_EQ(shape->FindProperty(L"Thickness")->hidden, c.thicknessHidden ? 1 : 0);
  }
}

TEST_F(Primitives, ColourWordsAcceptNoneAndAlphaWhereTheKindDoes) {
  struct Case {
    const char* text;
    double r, g, b, a;
  };
  const float half = 1.0f - 128.0f / 255.0f;
  const Case fills[] = {
      {"255", 1, 0, 0, 1},
      {"-1", -1, -1, -1, 1},
      {"", 0, 0, 0, 1},
      {"2147483903", 1, 0, 0, half},  // top byte 0x80
      {"red", 0, 0, 0, 1},
  };
  BvCmpnt_Shape* shape = Make<BvCmpnt_Shape>();
  for (const Case& c : fills) {
    SCOPED_TRACE(c.text);
    Set(shape, L"Color", c.text);
    Set(shape, L"Outline", c.text);
    shape->ReadProperties();
    for (const CPoint4D& got : {shape->FillColour(), shape->OutlineColour()}) {
      EXPECT_DOUBLE_EQ(got.x, c.r);
      EXPECT_DOUBLE_EQ(got.y, c.g);
      EXPECT_DOUBLE_EQ(got.z, c.b);
      EXPECT_DOUBLE_EQ(got.w, c.a);
    }
  }
  // Without stored values: the default fill and no outline.
  Unset(shape, L"Color");
  Unset(shape, L"Outline");
  shape->ReadProperties();
  EXPECT_DOUBLE_EQ(shape->FillColour().x, static_cast<double>(128.0f / 255.0f));
  EXPECT_DOUBLE_EQ(shape->FillColour().y, static_cast<double>(192.0f / 255.0f));
  EXPECT_DOUBLE_EQ(shape->OutlineColour().x, -1);

  // A text has no "none" for its colour: "-1" is white.
  BvCmpnt_Text* text = Make<BvCmpnt_Text>();
  Set(text, L"Color", "-1");
  text->ReadProperties();
  EXPECT_EQ(text->TextColour().x, 1.0);
  EXPECT_EQ(text->TextColour().z, 1.0);
  EXPECT_EQ(text->BackgroundColour().x, -1.0);
}

TEST_F(Primitives, ShapeListHasSixteenLinesOfWidthThree) {
  const std::string list = bvcmp::ShapeListText();
  size_t lines = 0;
  for (char ch : list) lines += ch == '\n';
  EXPECT_EQ(lines, 16u);
  EXPECT_EQ(list.back(), '\n');
  EXPECT_EQ(list.rfind("201", 0), 0u);
  EXPECT_NE(list.find("\n  0"), std::string::npos);
  EXPECT_NE(list.find("\n150"), std::string::npos);
  BvCmpnt_Shape* shape = Make<BvCmpnt_Shape>();
  EXPECT_EQ(shape->FindProperty(L"Shape")->filter, std::wstring(list.begin(), list.end()));
}

TEST_F(Primitives, TextsTakeFontAndTextWithTheirDefaults) {
  BvCmpnt_Text* text = Make<BvCmpnt_Text>();
  Set(text, L"Font", "");
  Set(text, L"Text", "Pump 1");
  Events(text);
  EXPECT_EQ(text->Node()->text, "|Pump 1");
  EXPECT_EQ(text->Node()->kind, 64u);
  EXPECT_EQ(text->Node()->align, 5);
  Unset(text, L"Font");
  Unset(text, L"Text");
  Events(text);
  EXPECT_EQ(text->Node()->text, "Arial|Missing_Text");

  BvCmpnt_TextBox* box = Make<BvCmpnt_TextBox>();
  Set(box, L"AlignX", "2");
  Set(box, L"AlignY", "1");
  Events(box);
  EXPECT_EQ(box->Alignment(), 6u);
  EXPECT_EQ(box->Node()->align, 0x76);
  EXPECT_EQ(box->FontSize(), 12);
  Set(box, L"FontSize", "");
  box->ReadProperties();
  EXPECT_EQ(box->FontSize(), 0);
}

TEST_F(Primitives, CompiledTextSizesItselfToItsLines) {
  BvCmpnt_Text* text = Make<BvCmpnt_Text>();
  Events(text);
  BvCmpntGfxNode* node = text->Node();
  struct Case {
    double width, height;
    int lines;
    double d;
  };
  const Case cases[] = {{30, 6, 3, 0.5}, {12, 0, 1, 1.0}};
  for (const Case& c : cases) {
    node->textSize = CPoint2D(c.width, c.height);
    node->lineCount = c.lines;
    text->OnGraphicsCompiled(node, true, &man);
    EXPECT_DOUBLE_EQ(node->vector.x, c.d);
    EXPECT_DOUBLE_EQ(node->vector.y, c.d);
    ExpectHalf(text, c.width * c.d / 2, c.height * c.d / 2, 0);
  }
  // Three lines are three units high.
  node->textSize = CPoint2D(30, 6);
  node->lineCount = 3;
  text->OnGraphicsCompiled(node, true, &man);
  EXPECT_DOUBLE_EQ(text->GetHalfExtents()[1], 1.5);
  // Hidden, or another node: the unit half extents.
  text->OnGraphicsCompiled(nullptr, true, &man);
  ExpectHalf(text, 0.5, 0.5, 0.5);

  BvCmpnt_TextBox* box = Make<BvCmpnt_TextBox>();
  Events(box);
  box->SetLocalScale(32, 32, 1);
  box->Node()->textSize = CPoint2D(10, 4);
  box->Node()->lineCount = 2;
  box->OnGraphicsCompiled(box->Node(), true, &man);
  EXPECT_DOUBLE_EQ(box->Node()->vector.x, 12 * 0.5 / 32);
  EXPECT_DOUBLE_EQ(box->Node()->vector.y, 12 * 0.5 / 32);
  ExpectHalf(box, 0.5, 0.5, 0.5);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A model 4 x 2 x 1 whose bounds are centred on (12, 11, 10.5).
constexpr const char* kOffsetModel =
    "<root><model guid='offset-box'>"
    "<vx x='10' y='10' z='10'/><vx x='14' y='10' z='10'/><vx x='14' y='12' z='10'/><vx x='10' y='12' z='11'/>"
    "<vn x='0' y='0' z='1'/>"
    "<f double='0' v0='1' v1='2' v2='3' v3='4' n0='1'/>"
    "</model></root>";

class ShapeModels : public Primitives {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("bvshape-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "box.mesh") << kOffsetModel;
    man.SetBaseFolder(Utf8ToUtf16(dir.string()));
  }
  void TearDown() override { fs::remove_all(dir); }

  BvCmpnt_Shape* ModelShape(const char* model, const char* unit) {
    auto* shape = Make<BvCmpnt_Shape>();
    Set(shape, L"Shape", "201");
    Set(shape, L"Model", model);
    Set(shape, L"Unit", unit);
    Events(shape);
    return shape;
  }
  // The largest coordinate of the drawn model's vertices.
  static double Reach(const BvCmpnt_Shape* shape) {
    const BvComplexModel* drawn = shape->Node()->model;
    double reach = 0;
    for (uint32_t i = 1; i <= drawn->model->GetVertexCount(); ++i)
      for (int a = 0; a < 3; ++a) reach = std::fmax(reach, std::fabs(drawn->model->GetVertex(i)[a]));
    return reach;
  }

  fs::path dir;
};

TEST_F(ShapeModels, AModelIsCentredOrScaledToTheUnitCubeAndUnitSaysWhich) {
  struct Case {
    const char* unit;
    const char* stored;
    double reach;
  };
  // Centred: x from -2 to 2. Scaled: every axis to size 1.
  const Case cases[] = {{"", "0", 2}, {"1", "1", 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    testsupport::HostedManager fresh;
    fresh.SetBaseFolder(Utf8ToUtf16(dir.string()));
    auto* shape = new BvCmpnt_Shape;
    fresh.LinkChild(shape, fresh.GetRoot());
    Set(shape, L"Shape", "201");
    Set(shape, L"Model", "box.mesh");
    Set(shape, L"Unit", c.unit);
    Events(shape);
    ASSERT_NE(shape->Node()->model, nullptr);
    EXPECT_EQ(shape->Node()->kind, 4u);
    EXPECT_FALSE(shape->ModelKey().empty());
    EXPECT_EQ(shape->GetStoredValueText("Unit"), c.stored);
    EXPECT_NEAR(Reach(shape), c.reach, 1e-9);
  }
}

TEST_F(ShapeModels, TheFileIsReadAgainOnlyWhenAskedAndAFailureKeepsTheLastModel) {
  BvCmpnt_Shape* shape = ModelShape("box.mesh", "");
  const BvComplexModel* drawn = shape->Node()->model;
  ASSERT_NE(drawn, nullptr);
  fs::remove(dir / "box.mesh");
  // The same text again: the cached model, no file needed.
  Set(shape, L"Model", "box.mesh");
  Events(shape);
  EXPECT_EQ(shape->Node()->model, drawn);
  EXPECT_FALSE(shape->ModelKey().empty());
  // Applying the properties reads the file again; it is gone, so the key
  // is cleared and the shape keeps drawing what it had.
  shape->ApplyProperties();
  EXPECT_TRUE(shape->ModelKey().empty());
  EXPECT_EQ(shape->Node()->model, drawn);
  // Another name that loads nothing keeps it too; an empty name drops it.
  Set(shape, L"Model", "missing.mesh");
  Events(shape);
  EXPECT_EQ(shape->Node()->model, drawn);
  Set(shape, L"Model", "");
  Events(shape);
  EXPECT_EQ(shape->Node()->model, nullptr);
  // A shape of another code neither loads nor draws a model.
  std::ofstream(dir / "box.mesh") << kOffsetModel;
  BvCmpnt_Shape* plain = ModelShape("box.mesh", "");
  Set(plain, L"Shape", "0");
  Events(plain);
  EXPECT_EQ(plain->Node()->kind, 144u);
  EXPECT_EQ(plain->Node()->model, nullptr);
}

TEST_F(Primitives, PrimitivesGetABareRuntimeOnce) {
  BvCmpntPrimitive* kinds[] = {Make<BvCmpnt_Shape>(), Make<BvCmpnt_Text>(), Make<BvCmpnt_TextBox>()};
  for (BvCmpntPrimitive* c : kinds) {
    BVE_Core* runtime = c->GetRuntime();
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(c->GetRuntime(), runtime);
    EXPECT_EQ(c->GetRuntimeIf(false, false), runtime);
  }
}

}  // namespace
