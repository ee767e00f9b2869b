/*
 * Turns the property texts of shapes, texts and text boxes into the graphics nodes that draw them.
 * ReadProperties parses the stored texts into members under the manager lock, WriteNode copies
 * those members into the one node the component owns and invalidates the subtree, and
 * BuildGraphics hands that node, or a bounds box in its place, to the graphics walk. Image files
 * are read early but become textures only in BuildGraphics, while the texts wait for
 * OnGraphicsCompiled, where the laid-out size sets their scale. The property definitions come from
 * one table per kind, rebuilt when the interface language changes.
 */
#include "components/graphics/primitives.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "archive/archive.h"
#include "base/lock/timedlock.h"
#include "base/text/convert.h"
#include "components/events/events.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/manager/definitions.h"
#include "components/manager/gfxnodes.h"
#include "components/model/members.h"
#include "components/runtime/runtime.h"
#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "graphics/mesh/meshmodel.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(BvCmpnt_Shape, "component", ";shape;");
BV_IMPLEMENT_ARCHIVE_CLASS(BvCmpnt_Text, "component", ";text;");
BV_IMPLEMENT_ARCHIVE_CLASS(BvCmpnt_TextBox, "component", ";textbox;");

namespace {

// Interface texts of the primitives (the language library's).
constexpr uint32_t kFolderCaption = 20238;
constexpr uint32_t kShapeName = 20273, kShapeDescription = 20296;
constexpr uint32_t kColourCaption = 20297, kColourDescription = 20298;
constexpr uint32_t kOutlineCaption = 20922, kOutlineDescription = 20293;
constexpr uint32_t kThicknessCaption = 20923, kThicknessDescription = 20291;
constexpr uint32_t kImageCaption = 20268, kModelCaption = 20807;
constexpr uint32_t kTextName = 20216, kTextBoxName = 21033;
constexpr uint32_t kTextColourCaption = 20246, kTextColourDescription = 20247;
constexpr uint32_t kBackgroundCaption = 20318, kBackgroundDescription = 20320;
constexpr uint32_t kFontCaption = 20243, kFontDescription = 20245;
constexpr uint32_t kFontSizeCaption = 20228;
constexpr uint32_t kAlignXCaption = 20932, kAlignYCaption = 20933;
constexpr uint32_t kTextCaption = 20242, kTextDescription = 20227, kInitialText = 20368;
constexpr uint32_t kAlignXItems[3] = {21014, 21018, 21016};
constexpr uint32_t kAlignYItems[3] = {21017, 21018, 21019};

// The "Shape" list in its order: code, caption, node kind, half-extent range.
struct ShapeRow {
  uint32_t code;
  uint32_t caption;
  uint32_t kind;
};
using Cmd = BvCmpntGfxCmd;
// The rows stand in display order, not in order of code, so look-ups scan them. ShapeNodeKind also
// accepts code 180, which has no row and so cannot be picked from the list.
constexpr ShapeRow kShapes[] = {
    {201, kModelCaption, Cmd::kModel},  {0, 20797, Cmd::kBox},
    {1, 20798, Cmd::kEllipsoid},        {6, 20815, Cmd::kDome},
    {7, 20816, Cmd::kOpenDome},         {2, 20799, Cmd::kCone},
    {3, 20800, Cmd::kPyramid},          {8, 20813, Cmd::kOctahedron},
    {9, 20863, Cmd::kTriangularPrism},  {10, 20864, Cmd::kHexagonalPrism},
    {4, 20801, Cmd::kCylinder},         {5, 20814, Cmd::kTube},
    {100, 20276, Cmd::kEllipse},        {101, 20277, Cmd::kRectangle},
    {102, 20278, Cmd::kRoundRectangle}, {150, 20299, Cmd::kUnitLine},
};

std::string UiText(uint32_t id) { return Utf16ToUtf8(LoadStringText(id)); }

// Gives "000", "001" and "002", each followed by its caption. The line break goes before the
// second and third entries, so the list has none at its end, unlike ShapeListText.
std::wstring AlignList(const uint32_t (&items)[3]) {
  std::wstring out;
  for (int i = 0; i < 3; ++i) {
    wchar_t key[8];
    std::swprintf(key, 8, i == 0 ? L"%03d" : L"\n%03d", i);
    out += key;
    out += LoadStringText(items[i]);
  }
  return out;
}

float Channel(uint32_t word, int shift) { return static_cast<float>((word >> shift) & 0xFF) / 255.0f; }

}  // namespace

namespace bvcmp {

// Skips blanks, takes one sign and stops at the first character that is not a digit, so " 12px"
// gives 12. Larger numbers wrap modulo 2^32, and a minus sign negates in the same arithmetic: "-2"
// gives 0xFFFFFFFE.
uint32_t ReadUnsignedText(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
  return negative ? 0u - value : value;
}

double ReadDecimalText(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod leaves end at the start when it finds no number. That case, infinities and NaN all
  // become 0, so callers get a finite value; text after the number is ignored.
  return end == text.c_str() || !std::isfinite(value) ? 0.0 : value;
}

uint32_t ColourWord(const BvCmpnt& component, std::string_view target, uint32_t defaultWord) {
  const BvCmpntValue* value = component.FindPropertyValueAscii(target);
  if (value == nullptr) return defaultWord;
  // A stored but empty text does not take the default: word 0 is black, and opaque where alpha is
  // read.
  if (value->data.empty()) return 0;
  return ReadUnsignedText(value->data);
}

CPoint4D ColourOfWord(uint32_t word, bool alpha, bool none) {
  // The whole word must be tested before it is split, or 0xFFFFFFFF would come out as white. A
  // stored "-1" arrives here as that word.
  if (none && word == 0xFFFFFFFFu) return CPoint4D(-1, -1, -1, 1);
  // The top byte counts transparency, not opacity: 0x800000FF is full red with alpha 1 - 128/255,
  // about 0.498, and a plain 0x0000FF is opaque.
  const double a = alpha ? static_cast<double>(1.0f - Channel(word, 24)) : 1.0;
  return CPoint4D(Channel(word, 0), Channel(word, 8), Channel(word, 16), a);
}

// A code without a row is drawn as a box, so an unknown number in "Shape" still gives a figure.
uint32_t ShapeNodeKind(uint32_t code) {
  if (code == 180) return Cmd::kPoint;
  for (const ShapeRow& row : kShapes)
    if (row.code == code) return row.kind;
  return Cmd::kBox;
}

// The code's range decides which axes have extent: solids below 100 have all three, flat figures
// from 100 lose z, lines from 150 keep only y, and points from 180 have none. Code 101 gives (0.5,
// 0.5, 0). From 200 on, half is left unwritten, so the result must be checked before it is used.
bool ShapeHalfExtents(uint32_t code, CPoint3D& half) {
  if (code < 100) {
    half = CPoint3D(0.5, 0.5, 0.5);
  } else if (code < 150) {
    half = CPoint3D(0.5, 0.5, 0);
  } else if (code < 180) {
    half = CPoint3D(0, 0.5, 0);
  } else if (code < 200) {
    half = CPoint3D(0, 0, 0);
  } else {
    return false;
  }
  return true;
}

std::string ShapeListText() {
  std::string out;
  for (const ShapeRow& row : kShapes) {
    char code[16];
    // The width of 3 pads with blanks, so code 0 becomes "  0" and 201 fills the field;
    // ReadUnsignedText skips such blanks when reading a code.
    std::snprintf(code, sizeof code, "%*d", 3, static_cast<int>(row.code));
    out += code;
    out += UiText(row.caption);
    out += '\n';
  }
  return out;
}

}  // namespace bvcmp

// ---------------------------------------------------------------------------
// What the kinds share.

BvCmpntPrimitive::BvCmpntPrimitive(const char* name, double sx, double sy, double sz, uint8_t nodeKind) {
  SetName(name);
  SetLocalScale(sx, sy, sz);
  SetHalfSize(CPoint3D(0.5, 0.5, 0.5));
  // The component owns this node from here until its destructor, and every later step refills the
  // same node instead of making another.
  gfxNode_ = bvcmp::NewGfxCommand(nodeKind);
  gfxNode_->Reset(nodeKind, nullptr);
  gfxNode_->currentColour = CPoint4D(1, 1, 1, 1);
  SetStateFlags(GetDefaultFlags());
}

BvCmpntPrimitive::~BvCmpntPrimitive() {
  // The graphics task may still be drawing the node.
  if (Host()) {
    // With a host the node is only queued for release, because deleting it here could pull it from
    // under that task. Without one it is deleted at once.
    Host()->QueueGfxCmdRelease(gfxNode_);
  } else {
    bvcmp::DeleteGfxCommand(gfxNode_);
  }
  gfxNode_ = nullptr;
}

BVE_Core* BvCmpntPrimitive::GetRuntime() {
  // The lock covers both the look-up and the creation, so two callers under the same manager
  // cannot each make a runtime.
  BvCmpntManLock hold(Host());
  if (BVE_Core* runtime = GetRuntimeIf(false, false)) return runtime;
  return ResetRuntime();
}

bool BvCmpntPrimitive::HasEventHandler(const BvEventObject* /*event*/, uint32_t word, bool& busy) const {
  busy = false;
  // The claim rests on the bits of word alone; the event object is not consulted and busy is
  // always reported false.
  return (word & (bvcmp::kNativeRedraw | bvcmp::kNativeProperty)) != 0;
}

void BvCmpntPrimitive::RunPropertyEvent(BvEventDispatcher& /*dispatcher*/, uint32_t /*sender*/) {
  // Only members are refreshed here. Colours, line width and text reach the node with the next
  // redraw event, through WriteNode.
  ReadProperties();
}

void BvCmpntPrimitive::RunRedrawEvent(BvEventDispatcher& dispatcher, uint32_t sender) {
  // The node is written before the base handler runs, so that whatever the base does finds it up
  // to date.
  WriteNode();
  BvCmpnt::RunRedrawEvent(dispatcher, sender);
}

namespace {

// Builds a kind's table of definitions: its folder with its properties.
class KindBuilder {
 public:
  // The folder has to exist before the first Add, which files its property under it.
  KindBuilder() : folder_(builder_.AddFolder(BvCompactText::Shared(LoadStringText(kFolderCaption)))) {}
  // A caption or description of 0 means none and gives an empty text; a null value is stored as an
  // empty one. Returns the builder so that a table can be written as one chain.
  KindBuilder& Add(const wchar_t* target, uint32_t typeId, const char* value, uint32_t caption, uint32_t description,
                   const std::wstring& list = {}, bool hidden = false) {
    // Every primitive of a kind holds the same texts: they are kept once.
    BvCmpntProperty templ;
    templ.isProperty = 1;
    templ.target = BvCompactText::Shared(target);
    templ.typeId = typeId;
    templ.name = BvCompactText::Shared(caption ? LoadStringText(caption) : std::wstring());
    templ.info = BvCompactText::Shared(description ? LoadStringText(description) : std::wstring());
    templ.filter = BvCompactText::Shared(list);
    templ.hidden = hidden ? 1 : 0;
    builder_.Add(folder_, templ, value ? value : "");
    return *this;
  }
  const bvcmp::KindProperties* Finish() { return builder_.Finish(); }

 private:
  bvcmp::KindProperties::Builder builder_;
  BvCmpntProperty* folder_;
};

// A kind's table for the interface texts in use: made when the first
// component of the kind is, and again once another language's texts are
// installed (the tables made before stay for the components that use
// them).
class KindTable {
 public:
  using Build = const bvcmp::KindProperties* (*)();
  explicit KindTable(Build build) : build_(build) {}
  const bvcmp::KindProperties& Get() {
    const StringLookupFunc lookup = CurrentStringLookup();
    std::wstring caption = LoadStringText(kFolderCaption);
    std::lock_guard<std::mutex> hold(lock_);
    // The lookup function shows that another text source was installed, and the folder caption
    // catches a language change behind the same function. Either difference rebuilds the whole
    // table.
    if (!table_ || lookup != lookup_ || caption != caption_) {
      table_ = build_();
      lookup_ = lookup;
      caption_ = std::move(caption);
    }
    return *table_;
  }

 private:
  Build build_;
  std::mutex lock_;
  const bvcmp::KindProperties* table_ = nullptr;
  StringLookupFunc lookup_ = nullptr;
  std::wstring caption_;
};

const bvcmp::KindProperties& ShapeKind() {
  static KindTable table([] {
    // The colour "255" has only its low byte set and so reads as red, and the outline "0" as
    // opaque black. "Unit" is hidden and has no caption because LoadModel writes it, to record how
    // the model was scaled.
    return KindBuilder()
        .Add(L"Shape", 12, "0", kShapeName, kShapeDescription, Utf8ToUtf16(bvcmp::ShapeListText()))
        .Add(L"Color", 2, "255", kColourCaption, kColourDescription)
        .Add(L"Outline", 2, "0", kOutlineCaption, kOutlineDescription)
        .Add(L"Thickness", 8, "0", kThicknessCaption, kThicknessDescription)
        .Add(L"Image", 13, "", kImageCaption, 0)
        .Add(L"Model", 13, "", kModelCaption, 0)
        .Add(L"Unit", 21, "", 0, 0, {}, true)
        .Finish();
  });
  return table.Get();
}

const bvcmp::KindProperties& TextKind() {
  static KindTable table([] {
    // The background "-1" reads as 0xFFFFFFFF, which ReadProperties turns into the colour -1, -1,
    // -1 instead of white.
    return KindBuilder()
        .Add(L"Color", 1, "255", kTextColourCaption, kTextColourDescription)
        .Add(L"Background", 2, "-1", kBackgroundCaption, kBackgroundDescription)
        .Add(L"Font", 3, "Arial", kFontCaption, kFontDescription)
        .Add(L"Text", 10, UiText(kInitialText).c_str(), kTextCaption, kTextDescription)
        .Finish();
  });
  return table.Get();
}

const bvcmp::KindProperties& TextBoxKind() {
  static KindTable table([] {
    // The alignment lists use the keys 000 to 002, which ReadProperties reads back as the numbers
    // 0 to 2.
    return KindBuilder()
        .Add(L"Color", 1, "255", kTextColourCaption, kTextColourDescription)
        .Add(L"Background", 2, "-1", kBackgroundCaption, kBackgroundDescription)
        .Add(L"Font", 3, "Arial", kFontCaption, kFontDescription)
        .Add(L"FontSize", 15, "12", kFontSizeCaption, kFontDescription)
        .Add(L"AlignX", 16, "0", kAlignXCaption, kAlignXCaption, AlignList(kAlignXItems))
        .Add(L"AlignY", 16, "0", kAlignYCaption, kAlignYCaption, AlignList(kAlignYItems))
        .Add(L"Text", 11, UiText(kInitialText).c_str(), kTextCaption, kTextDescription)
        .Finish();
  });
  return table.Get();
}

}  // namespace

// The box may be null; BuildGraphics then passes that null on as its node and still returns true.
BvCmpntGfxNode* BvCmpntPrimitive::ChooseNode(bool& shown) {
  if (shown) return gfxNode_;
  BvCmpntGfxNode* box = BuildBoundsBoxGraphics(shown);
  if (box) box->vector = CPoint3D(0.5, 0.5, 0.5);
  return box;
}

// ---------------------------------------------------------------------------
// Shapes.

BvCmpnt_Shape::BvCmpnt_Shape() : BvCmpntPrimitive("shape", 32, 32, 32, Cmd::kBox) {
  // shapeCode_ starts at 0xFFFFFFFF, which is no listed code, so the first ReadProperties with a
  // listed shape counts as a change and sets the extents.
  UseKindProperties(ShapeKind());
}

void BvCmpnt_Shape::Serialize(CBvArchive& archive) {
  // The list in the language of now; a component that shows it already
  // keeps sharing its kind's definitions.
  const std::wstring list = Utf8ToUtf16(bvcmp::ShapeListText());
  // Asking for a writable definition gives this component one of its own, so it is done only when
  // the list text really differs.
  if (const BvCmpntProperty* shape = FindProperty(L"Shape"); shape && shape->filter != list)
    if (BvCmpntProperty* own = FindPropertyForWriting(L"Shape")) own->filter = BvCompactText::Shared(list);
  BvCmpntPrimitive::Serialize(archive);
}

std::string BvCmpnt_Shape::GetDisplayName() const { return UiText(kShapeName); }

void BvCmpnt_Shape::ReadProperties() {
  BvCmpntManLock hold(Host());
  // The fallback 0xC0C080 is red 128, green 192 and blue 192, the same colour the member starts
  // with; it applies only when no value is stored.
  fillColor_ = bvcmp::ColourOfWord(bvcmp::ColourWord(*this, "Color", 0xC0C080), true, true);
  outlineColor_ = bvcmp::ColourOfWord(bvcmp::ColourWord(*this, "Outline", 0xFFFFFFFFu), true, true);
  // The node's line width is ten times the property: "2.5" gives 25.
  thickness_ = 10 * bvcmp::ReadDecimalText(GetStoredValueText("Thickness"));
  const uint32_t code = bvcmp::ReadUnsignedText(GetStoredValueText("Shape"));
  if (code != shapeCode_) {
    shapeCode_ = code;
    CPoint3D half;
    // For a model the half size stays as it was, since codes from 200 set none; the bounds are
    // invalidated all the same.
    if (bvcmp::ShapeHalfExtents(code, half)) SetHalfSize(half);
    InvalidateBounds(true);
  }
  if (shapeCode_ == 201) {
    TakeModelPath();
  } else {
    const BvCmpntValue* image = FindPropertyValue(L"Image");
    // Comparing with the path last taken keeps each property event from reading the file again.
    // The path is recorded before loading, so a file that fails is not retried until the text
    // changes or ApplyProperties runs. An empty "Image" on a shape without files matches too and
    // makes no record.
    if (image && image->data != ImagePath()) {
      OwnFiles().imagePath = image->data;
      LoadImage();
    }
  }
  // The definitions shown follow the code: a rectangle (102 or less) offers outline and thickness,
  // a line (150) only thickness, and a model (201) neither, but "Model" in place of "Image".
  auto hide = [this](const wchar_t* target, bool hidden) { SetDefinitionHidden(target, hidden); };
  hide(L"Model", shapeCode_ != 201);
  hide(L"Image", shapeCode_ == 201);
  hide(L"Outline", shapeCode_ >= 150);
  hide(L"Thickness", shapeCode_ >= 200);
}

void BvCmpnt_Shape::WriteNode() {
  {
    BvCmpntManLock hold(Host());
    gfxNode_->fillColour = fillColor_;
    gfxNode_->lineColour = outlineColor_;
    gfxNode_->lineWidth = thickness_;
    // The model is read first and handed back through Reset, so a model shape keeps it across the
    // rewrite; other codes pass null.
    BvComplexModel* model = shapeCode_ == 201 ? gfxNode_->model : nullptr;
    gfxNode_->Reset(bvcmp::ShapeNodeKind(shapeCode_), model);
  }
  if (Host()) Host()->InvalidateSubtree(this);
}

// ImagePath, ModelPath and ModelKey return references, so a shape without a file record needs an
// empty string that outlives the call.
const std::string BvCmpnt_Shape::kNoText;

BvCmpnt_Shape::Files& BvCmpnt_Shape::OwnFiles() {
  if (!files_) files_ = std::make_unique<Files>();
  return *files_;
}

void BvCmpnt_Shape::LoadImage() {
  // Set before any early return, so that clearing "Image" or naming a file that does not load
  // still drops the old texture at the next BuildGraphics. The pending image goes too, or it would
  // be installed after its path was replaced.
  textureReset_ = true;
  if (files_) files_->pendingImage.reset();
  // A non-empty path can only come from an existing file record, which is why files_ is used below
  // without a check.
  if (ImagePath().empty()) return;
  auto* manager = dynamic_cast<BvCmpntMan*>(Host());
  if (manager == nullptr) return;
  auto image = std::make_unique<bvgfx::CImage>();
  if (LoadCmpntImage(*manager, this, manager->GetBaseFolder(), Utf8ToUtf16(ImagePath()), *image))
    files_->pendingImage = std::move(image);
}

void BvCmpnt_Shape::TakeModelPath() {
  const BvCmpntValue* model = FindPropertyValue(L"Model");
  if (!model || model->data == ModelPath()) return;
  Files& files = OwnFiles();
  files.modelPath = model->data;
  // The key must go before LoadModel runs: while it is set, the cached model of the previous path
  // would be taken and the new file never read.
  files.modelKey.clear();
  LoadModel(UnitFlag());
}

void BvCmpnt_Shape::OnValuesChanged(bvcmp::TreeHost* /*host*/) {
  BvCmpntManLock hold(Host());
  // Runs whatever the shape code is. A later ReadProperties then finds the path already taken and
  // does not load it twice.
  TakeModelPath();
}

void BvCmpnt_Shape::LoadModel(bool unit) {
  if (ModelPath().empty()) {
    if (files_) files_->modelKey.clear();
    gfxNode_->model = nullptr;
    return;
  }
  Files& files = *files_;
  auto* manager = dynamic_cast<BvCmpntMan*>(Host());
  if (manager == nullptr) return;
  BvCmpntGfx& gfx = manager->Gfx().Graphics();
  if (files.modelKey.empty()) {
    BvLoadedMeshModel loaded =
        LoadMeshModel(*manager, gfx, this, manager->GetBaseFolder(), Utf8ToUtf16(files.modelPath), unit);
    if (loaded.owned) {
      // A model of this component's own resources: drawn through the cache
      // like any other, under its own key.
      ScopedLock hold(manager->ManagerLock());
      // The address is kept to tell afterwards whether the cache took this very object or answered
      // with one it already had; only the first counts as newly cached.
      const BvMeshModel* own = loaded.owned.get();
      BvComplexModel* entry = gfx.GetComplexModel(loaded.owned, false);
      loaded.model = entry ? entry->model.get() : nullptr;
      loaded.newlyCached = loaded.model != nullptr && loaded.model == own;
    }
    // The key is still empty here, so the next LoadModel tries the file again.
    if (loaded.model == nullptr) return;
    files.modelKey = BvCmpntGfx::CacheKey(*loaded.model);
    // Centring and the "Unit" text belong to a model's first entry into the cache. One that was
    // already there is shared with other users and must not be altered again.
    if (loaded.newlyCached) {
      if (!unit) loaded.model->Normalise(false);
      SetPropertyTextA(L"Unit", -1, unit ? "1" : "0", false);
      manager->Gfx().RequestRedraw(true);
    }
  }
  ScopedLock hold(manager->ManagerLock());
  gfxNode_->model = gfx.FindComplexModel(files.modelKey);
}

void BvCmpnt_Shape::ApplyProperties() {
  BVE_CmpntLock hold(Host(), this);
  if (shapeCode_ == 201) {
    // Without its key the model is loaded from the file again even though the path is unchanged;
    // LoadImage below likewise reads without comparing paths.
    if (files_) files_->modelKey.clear();
    LoadModel(UnitFlag());
  } else {
    LoadImage();
  }
  if (Host()) Host()->InvalidateSubtree(this);
}

bool BvCmpnt_Shape::BuildGraphics(GfxContext& gc, BvCmpntGfxNode*& out, bool& shown,
                                  bvcmp::TreeHost* /*host*/) {
  // Textures change only here, on the graphics task.
  if (textureReset_) {
    gfxNode_->texture.Release();
    textureReset_ = false;
  }
  if (files_ && files_->pendingImage) {
    gfxNode_->texture.SetImage(gc, *files_->pendingImage, false);
    files_->pendingImage.reset();
  }
  out = ChooseNode(shown);
  return true;
}

// ---------------------------------------------------------------------------
// Texts and text boxes.

BvCmpnt_Text::BvCmpnt_Text() : BvCmpnt_Text("label", 8, 8, 1) { UseKindProperties(TextKind()); }

// Attaches no definitions, leaving each public constructor to choose the table of its own kind.
BvCmpnt_Text::BvCmpnt_Text(const char* name, double sx, double sy, double sz)
    : BvCmpntPrimitive(name, sx, sy, sz, Cmd::kAreaText) {}

std::string BvCmpnt_Text::GetDisplayName() const { return UiText(kTextName); }

void BvCmpnt_Text::ReadProperties() {
  BvCmpntManLock hold(Host());
  // Alpha is off for both colours, so their top byte is ignored. Only the background accepts the
  // "none" word, and its -1, -1, -1 is passed on to the node unchanged.
  const CPoint4D text = bvcmp::ColourOfWord(bvcmp::ColourWord(*this, "Color", 0xC0C080), false, false);
  textColor_ = CPoint3D(text.x, text.y, text.z);
  const CPoint4D back = bvcmp::ColourOfWord(bvcmp::ColourWord(*this, "Background", 0x202020), false, true);
  backgroundColor_ = CPoint3D(back.x, back.y, back.z);
  const BvCmpntValue* font = FindPropertyValue(L"Font");
  font_ = font ? font->data : "Arial";
  const BvCmpntValue* value = FindPropertyValue(L"Text");
  text_ = value ? value->data : "Missing_Text";
}

void BvCmpnt_Text::WriteNode() {
  {
    BvCmpntManLock hold(Host());
    gfxNode_->fillColour = CPoint4D(backgroundColor_.x, backgroundColor_.y, backgroundColor_.z, 1.0);
    gfxNode_->Reset(Cmd::kAreaText, nullptr);
    // The virtual call lets the text box reuse this method: a plain text gives 5, a text box its
    // alignment bits combined with 0x70.
    gfxNode_->align = LayoutFlags();
    gfxNode_->lineColour.x = textColor_.x;
    gfxNode_->lineColour.y = textColor_.y;
    gfxNode_->lineColour.z = textColor_.z;
    gfxNode_->lineColour.w = 1.0;
    // Font and text travel as one string joined by a bar, such as "Arial|Hello".
    gfxNode_->text = font_ + "|" + text_;
  }
  if (Host()) Host()->InvalidateSubtree(this);
}

bool BvCmpnt_Text::BuildGraphics(GfxContext& /*gc*/, BvCmpntGfxNode*& out, bool& shown,
                                 bvcmp::TreeHost* /*host*/) {
  gfxNode_->textSize = CPoint2D(1, 1);
  out = ChooseNode(shown);
  return true;
}

namespace {

// Lines per unit of laid-out height: one line is one unit high.
double LineScale(const BvCmpntGfxNode& node) {
  // Three lines laid out 0.75 high give 3 / 0.75 = 4. A height of 0 gives 1 instead of a division
  // by zero.
  return node.textSize.y != 0 ? node.lineCount / node.textSize.y : 1.0;
}

bool Moved(const double* half, const CPoint3D& target) {
  // 2^-22 is about 0.00000024; smaller differences count as rounding and do not disturb the
  // bounds.
  constexpr double kStep = 0x1p-22;
  return std::fabs(half[0] - target.x) >= kStep || std::fabs(half[1] - target.y) >= kStep ||
         std::fabs(half[2] - target.z) >= kStep;
}

}  // namespace

void BvCmpnt_Text::OnGraphicsCompiled(BvCmpntGfxNode* node, bool /*shown*/, bvcmp::TreeHost* /*host*/) {
  // A different node means the bounds box was compiled in place of the text, so there is no text
  // size to take and the unit extents are restored.
  if (!IsVisible() || !IsScadaVisible() || node != gfxNode_) {
    SetHalfSize(CPoint3D(0.5, 0.5, 0.5));
    return;
  }
  // For three lines measuring 1.5 by 0.75, d is 4: the node is scaled by 4 and the half extents
  // become 3 and 1.5, a full height of 3, one unit for each line.
  const double d = LineScale(*node);
  node->vector = CPoint3D(d, d, 1);
  // The laid-out text has no depth of its own.
  const CPoint3D target(node->textSize.x * d / 2, node->textSize.y * d / 2, 0);
  // Invalidating only on a real change keeps an unchanged text from disturbing its bounds after
  // each compile.
  if (Moved(GetHalfExtents(), target)) {
    BvCmpntManLock hold(Host());
    SetHalfSize(target);
    InvalidateBounds(true);
  }
}

BvCmpnt_TextBox::BvCmpnt_TextBox() : BvCmpnt_Text("textbox", 32, 32, 1) { UseKindProperties(TextBoxKind()); }

std::string BvCmpnt_TextBox::GetDisplayName() const { return UiText(kTextBoxName); }

void BvCmpnt_TextBox::ReadProperties() {
  // The base method takes and releases the lock itself; it is taken again here for the extra
  // properties.
  BvCmpnt_Text::ReadProperties();
  BvCmpntManLock hold(Host());
  const BvCmpntValue* size = FindPropertyValue(L"FontSize");
  fontSize_ = size ? bvcmp::ReadDecimalText(size->data) : 12;
  // Each alignment is cut to two bits, with AlignY above AlignX: "002" and "001" give 2 | (1 << 2)
  // = 6, and LayoutFlags makes that 0x76.
  alignment_ = (bvcmp::ReadUnsignedText(GetStoredValueText("AlignX")) & 3) |
               ((bvcmp::ReadUnsignedText(GetStoredValueText("AlignY")) & 3) << 2);
}

void BvCmpnt_TextBox::OnGraphicsCompiled(BvCmpntGfxNode* node, bool /*shown*/, bvcmp::TreeHost* /*host*/) {
  if (!IsVisible() || node != gfxNode_ || !IsScadaVisible()) {
    SetHalfSize(CPoint3D(0.5, 0.5, 0.5));
    return;
  }
  // The world scale read below is only current once the transforms are validated.
  ValidateTransforms(bvcmp::kStateWorldPosition);
  const double d = LineScale(*node);
  const CPoint3D scale = GetWorldPositionRecord().Scale();
  // The floor of 2^-22 avoids dividing by zero when the component is scaled flat, and the absolute
  // value keeps a negative scale from mirroring the text.
  const auto divisor = [](double s) { return std::max(0x1p-22, std::fabs(s)); };
  BvCmpntManLock hold(Host());
  // Dividing by the world scale cancels the component's own stretching, so letters keep their size
  // and proportions while the box changes. With d 4, font size 12 and a scale of 32 by 16 the
  // factors are 1.5 and 3. Unlike the plain text, the half size is not fitted to the lines.
  node->vector = CPoint3D(d * fontSize_ / divisor(scale.x), d * fontSize_ / divisor(scale.y), 1);
}
