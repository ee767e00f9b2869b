#include "graphics/mesh/meshmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/guid.h"
#include "base/text/convert.h"
#include "uiseam/appmessagebox.h"

namespace {

// "v0".."v3" and their kin.
struct CornerName {
  char text[4];
  CornerName(char letter, int i) : text{letter, static_cast<char>('0' + i), 0, 0} {}
  operator const char*() const { return text; }
};

uint32_t ReadUnsigned(CBvArchive& archive, const char* name) {
  return archive.ReadAttribute(name).ToUnsigned();
}

enum class Kind : uint8_t { kOther, kVertex, kNormal, kQuaternion, kTexCoord, kFace, kSub, kObject, kImage };

// ASCII letters without regard to case: `lower` is a lower-case letter.
inline bool Letter(wchar_t c, char lower) { return (c | 0x20) == static_cast<wchar_t>(lower); }

Kind KindOf(const std::wstring& name) {
  switch (name.size()) {
    case 1: return Letter(name[0], 'f') ? Kind::kFace : Kind::kOther;
    case 2: {
      const wchar_t second = name[1];
      if (Letter(name[0], 'v')) return Letter(second, 'x') ? Kind::kVertex : Letter(second, 'n') ? Kind::kNormal : Kind::kOther;
      if (Letter(name[0], 'q')) return Letter(second, 't') ? Kind::kQuaternion : Kind::kOther;
      if (Letter(name[0], 'u')) return Letter(second, 'v') ? Kind::kTexCoord : Kind::kOther;
      if (Letter(name[0], 'o')) return Letter(second, 'b') ? Kind::kObject : Kind::kOther;
      return Kind::kOther;
    }
    case 3:
      if (Letter(name[0], 's') && Letter(name[1], 'u') && Letter(name[2], 'b')) return Kind::kSub;
      if (Letter(name[0], 'i') && Letter(name[1], 'm') && Letter(name[2], 'g')) return Kind::kImage;
      return Kind::kOther;
    default: return Kind::kOther;
  }
}

// The forms nearly every number of a model has, read from an attribute's
// ASCII bytes as they are (the archive reads them alike, but makes a value
// object for each first): 1 to 9 decimal digits, and "[-]digits[.digits]"
// whose digits make an integer of at most 2^53 with at most 22 after the
// point, which is the quotient of two exact doubles, so one division rounds
// it as the full conversion does. False for any other text, which the
// archive reads.
bool PlainCount(std::string_view t, uint32_t& value) {
  if (t.empty() || t.size() > 9) return false;
  uint32_t v = 0;
  for (const char c : t) {
    const auto digit = static_cast<unsigned>(c - '0');
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

bool PlainDecimal(std::string_view t, double& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = t.data();
  const char* const end = p + t.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* const first = p;
  uint64_t mantissa = 0;
  for (; p < end && static_cast<unsigned>(*p - '0') <= 9; ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  size_t digits = static_cast<size_t>(p - first), fraction = 0;
  if (p < end && *p == '.') {
    const char* const point = ++p;
    for (; p < end && static_cast<unsigned>(*p - '0') <= 9; ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    fraction = static_cast<size_t>(p - point);
    digits += fraction;
  }
  // More than 19 digits may have wrapped the mantissa: such a number is
  // left to the archive.
  if (p != end || digits == 0 || digits > 19 || fraction >= std::size(kPowers) || mantissa > (uint64_t{1} << 53))
    return false;
  const double magnitude = static_cast<double>(mantissa) / kPowers[fraction];
  value = negative ? -magnitude : magnitude;
  return true;
}

// The attributes a reader wants of the element being read, found in one
// pass over the element's attributes (`slotOf` gives a name's place among
// them, or -1); the reads then take the values found. Where the archive does
// not hold them as the element's own attributes, each is asked of it by
// name. Either way a missing required attribute reads as the archive reads
// it (an error in a strict archive).
//
// Made on an element alone (no archive, as the elements are read while the
// document is), a missing attribute with a default reads as the default does
// and one without marks the read as missing (Missing), for the caller to
// leave the element to the archive.
template <size_t N>
class ElementAttributes {
 public:
  ElementAttributes(CBvArchive& archive, const char* const (&names)[N], int (*slotOf)(std::wstring_view))
      : m_archive(&archive), m_names(names) {
    const XMLTokenNode* element = archive.GetAttributeElement();
    m_direct = element != nullptr;
    if (m_direct) Find(*element, slotOf);
  }
  ElementAttributes(const XMLTokenNode& element, const char* const (&names)[N],
                    int (*slotOf)(std::wstring_view))
      : m_names(names), m_direct(true) {
    Find(element, slotOf);
  }

  bool Has(size_t i) { return m_direct ? m_found[i] != nullptr : m_archive->HasAttribute(m_names[i]); }
  CBvArchiveValue Read(size_t i, const char* defaultValue = nullptr) {
    if (m_found[i] != nullptr) return CBvArchiveValue::Referring(*m_found[i]);
    if (m_archive != nullptr) return m_archive->ReadAttribute(m_names[i], defaultValue);
    if (defaultValue == nullptr) {
      m_missing = true;
      return CBvArchiveValue();
    }
    // The readers' defaults are ASCII numbers, taken as the archive takes them.
    return CBvArchiveValue(std::wstring(defaultValue, defaultValue + std::strlen(defaultValue)));
  }
  // The reads of numbers, their common forms taken from the bytes held.
  double Double(size_t i) {
    double value;
    if (const XMLTokenAttr* a = m_found[i]; a && a->ValueIsAscii() && PlainDecimal(a->ValueBytes(), value))
      return value;
    return Read(i).ToDouble();
  }
  uint32_t Unsigned(size_t i, const char* defaultValue = nullptr) {
    uint32_t value;
    if (const XMLTokenAttr* a = m_found[i]; a && a->ValueIsAscii() && PlainCount(a->ValueBytes(), value))
      return value;
    return Read(i, defaultValue).ToUnsigned();
  }
  int32_t Int(size_t i) {
    uint32_t value;
    if (const XMLTokenAttr* a = m_found[i]; a && a->ValueIsAscii() && PlainCount(a->ValueBytes(), value))
      return static_cast<int32_t>(value);
    return Read(i).ToInt();
  }
  // A read of an element alone found a required attribute missing.
  bool Missing() const { return m_missing; }

 private:
  void Find(const XMLTokenNode& element, int (*slotOf)(std::wstring_view)) {
    for (const XMLTokenAttr* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
      const int slot = slotOf(a->Name());
      if (slot >= 0) m_found[slot] = a;
    }
  }

  CBvArchive* m_archive = nullptr;
  const char* const (&m_names)[N];
  bool m_direct = false;
  bool m_missing = false;
  const XMLTokenAttr* m_found[N] = {};
};

// Points: "x", "y", "z", "w"; texture coordinates: "u", "v".
const char* const kPointNames[] = {"x", "y", "z", "w"};
const char* const kTexNames[] = {"u", "v"};
int PointSlot(std::wstring_view name) {
  if (name.size() != 1) return -1;
  const wchar_t c = name[0] | 0x20;
  return c == L'x' ? 0 : c == L'y' ? 1 : c == L'z' ? 2 : c == L'w' ? 3 : -1;
}
int TexSlot(std::wstring_view name) {
  if (name.size() != 1) return -1;
  const wchar_t c = name[0] | 0x20;
  return c == L'u' ? 0 : c == L'v' ? 1 : -1;
}

// Faces: "double", "img", then "v0".."v3", "n0".."n3", "c0".."c3", "t0".."t3".
constexpr int kDoubleSlot = 0, kImgSlot = 1, kV0 = 2, kN0 = 6, kC0 = 10, kT0 = 14;
constexpr size_t kFaceSlots = 18;
const char* const kFaceNames[kFaceSlots] = {"double", "img", "v0", "v1", "v2", "v3", "n0", "n1", "n2",
                                            "n3",     "c0",  "c1", "c2", "c3", "t0", "t1", "t2", "t3"};
int FaceSlotOf(std::wstring_view name) {
  switch (name.size()) {
    case 2: {
      const wchar_t digit = name[1];
      if (digit < L'0' || digit > L'3') return -1;
      const int index = static_cast<int>(digit - L'0');
      const wchar_t c = name[0] | 0x20;
      return c == L'v' ? kV0 + index : c == L'n' ? kN0 + index : c == L'c' ? kC0 + index : c == L't' ? kT0 + index : -1;
    }
    case 3: return Letter(name[0], 'i') && Letter(name[1], 'm') && Letter(name[2], 'g') ? kImgSlot : -1;
    case 6: return XmlNameEquals(name, L"double") ? kDoubleSlot : -1;
    default: return -1;
  }
}

// "x", "y" and "z" of the element being read.
CPoint3D ReadPoint(ElementAttributes<4>& a) {
  CPoint3D p;
  p.x = a.Double(0);
  p.y = a.Double(1);
  p.z = a.Double(2);
  return p;
}
CPoint3D ReadPoint(CBvArchive& archive) {
  ElementAttributes<4> a(archive, kPointNames, PointSlot);
  return ReadPoint(a);
}

CQuaternion ReadQuaternion(ElementAttributes<4>& a) {
  CQuaternion q(0, 0, 0, 0);
  q.x = a.Double(0);
  q.y = a.Double(1);
  q.z = a.Double(2);
  q.w = a.Double(3);
  return q;
}

CPoint2D ReadTexCoord(ElementAttributes<2>& a) {
  CPoint2D t;
  t.x = a.Double(0);
  t.y = a.Double(1);
  return t;
}

// A face from the attributes of its element.
BvMeshFace ReadFace(ElementAttributes<kFaceSlots>& a) {
  BvMeshFace face;
  if (a.Int(kDoubleSlot) != 0) face.flags |= BvMeshFace::kDoubleSided;
  for (size_t i = 0; i < 4 && a.Has(kV0 + i); ++i) {
    face.v[i] = a.Unsigned(kV0 + i);
    ++face.count;
  }
  for (uint32_t i = 0; i < face.count; ++i)
    face.n[i] = a.Has(kN0 + i) ? a.Unsigned(kN0 + i) : i == 0 ? 0 : face.n[i - 1];
  for (uint32_t i = 0; i < face.count; ++i) {
    if (!a.Has(kC0 + i)) break;
    face.c[i] = a.Unsigned(kC0 + i);
    if (i == 0) face.flags |= BvMeshFace::kColoured;
    if (i == 1) face.flags |= BvMeshFace::kCornerColours;
  }
  face.img = a.Unsigned(kImgSlot, "0");
  if (face.img != 0) {
    uint32_t read = 0;
    for (; read < face.count; ++read) {
      if (!a.Has(kT0 + read)) break;
      face.t[read] = a.Unsigned(kT0 + read);
    }
    if (read == face.count) face.flags |= BvMeshFace::kTextured;
  }
  return face;
}

// Minimum and maximum of points, zero until the first.
struct Extent {
  CPoint3D low, high;
  bool any = false;
  void Add(const CPoint3D& p) {
    if (!any) {
      low = high = p;
      any = true;
      return;
    }
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], p[axis]);
      high[axis] = std::max(high[axis], p[axis]);
    }
  }
  BvMeshBounds Bounds() const { return {(low + high) * 0.5, (high - low) * 0.5}; }
};

// Opens the first child of the current element in turn as a block (the
// first left, as every earlier one has been read and left), and hands its
// kind, which `kindOf` tells from the element, to `visit`; the block is left
// (and so dropped from the tree) after it. Text between elements is dropped.
template <typename KindOf, typename Visit>
void ForEachChild(CBvArchive& archive, const KindOf& kindOf, const Visit& visit) {
  XMLTokenNode* element = archive.GetCurrentElement();
  if (element == nullptr) return;
  while (XMLTokenNode* child = element->FirstChild()) {
    if (child->IsText()) {
      XMLTokenNode_Delete(child);
      continue;
    }
    const Kind kind = kindOf(*child);
    if (!archive.BeginChildBlock(child)) {
      // A non-strict archive that could not open it: dropped, so that the
      // walk goes on.
      XMLTokenNode_Delete(child);
      continue;
    }
    struct Leave {
      CBvArchive& archive;
      ~Leave() {
        try {
          archive.EndBlock(std::wstring());
        } catch (...) {
          // Leaving a loaded block does not throw; nothing may leave here.
        }
      }
    } leave{archive};
    visit(kind);
  }
}

}  // namespace

// The vertices, normals, quaternions, texture coordinates and faces of the
// top model, taken from the reader as each element ends and freed at once,
// so that the tree of a large model never holds them. Each kind is taken in
// document order up to its first element that cannot be read alone (an
// attribute it needs is missing, which only the archive may judge): that
// one and every later one of its kind stay in the tree, and Load reads them
// after the ones taken, so that every entry keeps its number. Sub-models,
// objects, images and every other element stay in the tree.
class BvMeshStream final : public BvArchiveElementWatch {
 public:
  BvMeshStream() { Reset(); }
  BvMeshStream(const BvMeshStream&) = delete;
  BvMeshStream& operator=(const BvMeshStream&) = delete;

  void Opened(XMLTokenNode* element) override {
    const XMLTokenNode* parent = element->Parent();
    if (parent == nullptr) {
      // A new parse of the document: nothing of an earlier one counts.
      Reset();
      return;
    }
    // The block the archive opens: the top element's first child "model".
    static const XmlNarrowName kModel("model");
    if (!m_modelFound && parent->Parent() == nullptr && kModel.MatchesNameOf(*element)) {
      m_model = element;
      m_modelFound = true;
    }
  }

  void Closed(XMLTokenNode* element) override {
    if (element == m_model) {
      m_model = nullptr;
      return;
    }
    if (m_model == nullptr || element->Parent() != m_model || element->IsText()) return;
    const Kind kind = KindOf(element->Name());
    bool& taking = m_taking[static_cast<int>(kind)];
    if (!taking) return;
    if (!Take(kind, *element)) {
      taking = false;
      return;
    }
    // Out of the tree now, freed with the next ones taken in one run over
    // their slab blocks (one by one, each object's block is handed back
    // with an atomic operation of its own).
    element->Unlink();
    m_taken[m_takenCount] = element;
    if (++m_takenCount == kTakenHeld) FreeTaken();
  }

  ~BvMeshStream() override { FreeTaken(); }

  std::vector<CPoint3D> vertices, normals;
  std::vector<CQuaternion> quaternions;
  std::vector<CPoint2D> texCoords;
  std::vector<BvMeshFace> faces;
  // Of the vertices taken, in their order.
  Extent extent;

 private:
  void FreeTaken() {
    XMLTokenNode::DeleteEach(m_taken, m_takenCount);
    m_takenCount = 0;
  }

  void Reset() {
    FreeTaken();
    // Entry 0 of the numbered arrays is the zero entry.
    vertices.assign(1, CPoint3D());
    normals.assign(1, CPoint3D());
    quaternions.assign(1, CQuaternion(0, 0, 0, 0));
    texCoords.assign(1, CPoint2D());
    faces.clear();
    extent = Extent();
    m_model = nullptr;
    m_modelFound = false;
    for (bool& taking : m_taking) taking = false;
    for (Kind kind : {Kind::kVertex, Kind::kNormal, Kind::kQuaternion, Kind::kTexCoord, Kind::kFace})
      m_taking[static_cast<int>(kind)] = true;
  }

  // Reads the element into its array; false, with nothing taken, when it
  // cannot be read alone.
  bool Take(Kind kind, const XMLTokenNode& element) {
    switch (kind) {
      case Kind::kVertex:
      case Kind::kNormal: {
        ElementAttributes<4> a(element, kPointNames, PointSlot);
        const CPoint3D p = ReadPoint(a);
        if (a.Missing()) return false;
        if (kind == Kind::kVertex) {
          vertices.push_back(p);
          extent.Add(p);
        } else {
          normals.push_back(p);
        }
        return true;
      }
      case Kind::kQuaternion: {
        ElementAttributes<4> a(element, kPointNames, PointSlot);
        const CQuaternion q = ReadQuaternion(a);
        if (a.Missing()) return false;
        quaternions.push_back(q);
        return true;
      }
      case Kind::kTexCoord: {
        ElementAttributes<2> a(element, kTexNames, TexSlot);
        const CPoint2D t = ReadTexCoord(a);
        if (a.Missing()) return false;
        texCoords.push_back(t);
        return true;
      }
      case Kind::kFace: {
        ElementAttributes<kFaceSlots> a(element, kFaceNames, FaceSlotOf);
        const BvMeshFace face = ReadFace(a);
        if (a.Missing()) return false;
        faces.push_back(face);
        return true;
      }
      default: return false;
    }
  }

  static constexpr size_t kTakenHeld = 64;
  XMLTokenNode* m_taken[kTakenHeld] = {};
  size_t m_takenCount = 0;
  const XMLTokenNode* m_model = nullptr;
  bool m_modelFound = false;
  bool m_taking[static_cast<int>(Kind::kImage) + 1] = {};
};

// --- Faces and objects ---

void BvMeshFace::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    *this = BvMeshFace();
    ElementAttributes<kFaceSlots> a(archive, kFaceNames, FaceSlotOf);
    *this = ReadFace(a);
    return;
  }

  archive.WriteAttribute("double", static_cast<int>(flags & kDoubleSided));
  for (uint32_t i = 0; i < count; ++i) archive.WriteAttribute(CornerName('v', static_cast<int>(i)), v[i]);
  for (uint32_t i = 0; i < count; ++i) archive.WriteAttribute(CornerName('n', static_cast<int>(i)), n[i]);
  if (flags & kColoured) {
    archive.WriteAttribute("c0", c[0]);
    const bool ownColours = (flags & kCornerColours) && count > 1 &&
                            std::any_of(c + 1, c + count, [&](uint32_t colour) { return colour != c[0]; });
    if (ownColours) {
      for (uint32_t i = 1; i < count; ++i) archive.WriteAttribute(CornerName('c', static_cast<int>(i)), c[i]);
    } else {
      flags &= ~static_cast<uint32_t>(kCornerColours);
      std::fill(c + 1, c + 4, c[0]);
    }
  }
  archive.WriteAttribute("img", img);
  if (img != 0 && (flags & kTextured)) {
    for (uint32_t i = 0; i < count; ++i) archive.WriteAttribute(CornerName('t', static_cast<int>(i)), t[i]);
  }
}

void BvMeshObject::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    type = ReadUnsigned(archive, "type");
    o = ReadUnsigned(archive, "o");
    s = ReadUnsigned(archive, "s");
    q = ReadUnsigned(archive, "q");
    c = ReadUnsigned(archive, "c");
    img = ReadUnsigned(archive, "img");
    if (type == kSubModel) sub = ReadUnsigned(archive, "sub");
    return;
  }
  archive.WriteAttribute("type", type);
  archive.WriteAttribute("o", o);
  archive.WriteAttribute("s", s);
  archive.WriteAttribute("q", q);
  archive.WriteAttribute("c", c);
  archive.WriteAttribute("img", img);
  if (type == kSubModel) archive.WriteAttribute("sub", sub);
}

// --- The model ---

void BvMeshModel::Clear() {
  images.clear();
  imageCount = 0;
  vertices.clear();
  vertexCount = 0;
  faces.clear();
  quaternions.clear();
  quaternionCount = 0;
  objects.clear();
  subModels.clear();
  texCoords.clear();
  texCoordCount = 0;
  normals.clear();
  normalCount = 0;
  loadedBounds = bounds = BvMeshBounds();
  sphereCentre = CPoint3D();
  sphereRadius = 0;
  guid.clear();
  skipped = 0;
}

void BvMeshModel::Allocate(uint32_t subModelCount, uint32_t objectCount, uint32_t faceCount,
                           uint32_t vertexTotal, uint32_t normalTotal, uint32_t quaternionTotal,
                           uint32_t imageTotal, uint32_t texCoordTotal) {
  Clear();
  subModels.resize(subModelCount);
  for (auto& sub : subModels) sub = std::make_unique<BvMeshModel>();
  objects.resize(objectCount);
  faces.resize(faceCount);
  vertices.resize(size_t{vertexTotal} + 1);
  vertexCount = vertexTotal;
  normals.resize(size_t{normalTotal} + 1);
  normalCount = normalTotal;
  quaternions.assign(size_t{quaternionTotal} + 1, CQuaternion(0, 0, 0, 0));
  quaternionCount = quaternionTotal;
  images.resize(size_t{imageTotal} + 1);
  imageCount = imageTotal;
  texCoords.resize(size_t{texCoordTotal} + 1);
  texCoordCount = texCoordTotal;
}

void BvMeshModel::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    Load(archive, 0);
    return;
  }
  AppMessageBox(L"Critical error", MB_OK);
  uint32_t nameless = 0;
  StoreContent(archive, nameless);
}

void BvMeshModel::Load(CBvArchive& archive, int depth, BvMeshStream* streamed) {
  if (depth > kMaxNesting) {
    Clear();
    guid = kUnknownGuid;
    skipped = 1;
    return;
  }
  // The elements of each kind, counted in one pass that tells each
  // element's kind once for the reading below.
  uint32_t counts[static_cast<int>(Kind::kImage) + 1] = {};
  std::vector<Kind> kinds;
  if (const XMLTokenNode* element = archive.GetCurrentElement()) {
    for (const XMLTokenNode* child = element->FirstChild(); child != nullptr; child = child->NextSibling()) {
      if (child->IsText()) continue;
      const Kind kind = KindOf(child->Name());
      kinds.push_back(kind);
      ++counts[static_cast<int>(kind)];
    }
  }
  size_t ordinal = 0;
  auto kindOf = [&](const XMLTokenNode&) { return ordinal < kinds.size() ? kinds[ordinal++] : Kind::kOther; };
  auto count = [&](Kind kind) { return counts[static_cast<int>(kind)]; };
  uint32_t vertex = 0, normal = 0, quaternion = 0, texCoord = 0, face = 0, sub = 0, object = 0, image = 0;
  Extent extent;
  if (streamed == nullptr) {
    Allocate(count(Kind::kSub), count(Kind::kObject), count(Kind::kFace), count(Kind::kVertex),
             count(Kind::kNormal), count(Kind::kQuaternion), count(Kind::kImage), count(Kind::kTexCoord));
  } else {
    // The entries taken while the document was read come first; the arrays
    // grow by those of their kinds left in the tree.
    Allocate(count(Kind::kSub), count(Kind::kObject), 0, 0, 0, 0, count(Kind::kImage), 0);
    auto adopt = [](auto& array, auto& taken, uint32_t left, uint32_t& total, uint32_t& next,
                    const auto& zero) {
      next = static_cast<uint32_t>(taken.size() - 1);
      total = next + left;
      taken.resize(size_t{total} + 1, zero);
      array.swap(taken);
    };
    adopt(vertices, streamed->vertices, count(Kind::kVertex), vertexCount, vertex, CPoint3D());
    adopt(normals, streamed->normals, count(Kind::kNormal), normalCount, normal, CPoint3D());
    adopt(quaternions, streamed->quaternions, count(Kind::kQuaternion), quaternionCount, quaternion,
          CQuaternion(0, 0, 0, 0));
    adopt(texCoords, streamed->texCoords, count(Kind::kTexCoord), texCoordCount, texCoord, CPoint2D());
    face = static_cast<uint32_t>(streamed->faces.size());
    streamed->faces.resize(size_t{face} + count(Kind::kFace));
    faces.swap(streamed->faces);
    extent = streamed->extent;
  }
  guid = archive.ReadAttributeText(L"guid", "Unknown-Model-GUID");

  ForEachChild(archive, kindOf, [&](Kind kind) {
    switch (kind) {
      case Kind::kVertex:
        if (vertex < vertexCount) {
          CPoint3D& p = vertices[++vertex];
          p = ReadPoint(archive);
          extent.Add(p);
        }
        break;
      case Kind::kNormal:
        if (normal < normalCount) normals[++normal] = ReadPoint(archive);
        break;
      case Kind::kQuaternion:
        if (quaternion < quaternionCount) {
          ElementAttributes<4> a(archive, kPointNames, PointSlot);
          quaternions[++quaternion] = ReadQuaternion(a);
        }
        break;
      case Kind::kTexCoord:
        if (texCoord < texCoordCount) {
          ElementAttributes<2> a(archive, kTexNames, TexSlot);
          texCoords[++texCoord] = ReadTexCoord(a);
        }
        break;
      case Kind::kFace:
        if (face < faces.size()) faces[face++].Serialize(archive);
        break;
      case Kind::kSub:
        if (sub < subModels.size()) {
          BvMeshModel& model = *subModels[sub++];
          model.Load(archive, depth + 1);
          skipped += model.skipped;
        }
        break;
      case Kind::kObject:
        if (object < objects.size()) objects[object++].Serialize(archive);
        break;
      case Kind::kImage:
        if (image < imageCount) images[++image].Serialize(archive);
        break;
      case Kind::kOther: break;
    }
  });

  for (uint32_t i = 1; i <= normalCount; ++i) normals[i].Normalize();
  bounds = extent.Bounds();
  sphereCentre = bounds.centre;
  sphereRadius = bounds.half.Length();
  loadedBounds = bounds;
  DropUnchecked();
}

void BvMeshModel::DropUnchecked() {
  const size_t faceTotal = faces.size(), objectTotal = objects.size();
  std::erase_if(faces, [&](const BvMeshFace& face) { return !FaceFits(face); });
  std::erase_if(objects, [&](const BvMeshObject& object) {
    return object.type == BvMeshObject::kSubModel && object.sub >= subModels.size();
  });
  skipped += static_cast<uint32_t>((faceTotal - faces.size()) + (objectTotal - objects.size()));
}

CPoint3D BvMeshModel::LoadCentre(CBvArchive& archive) {
  guid = archive.ReadAttributeText(L"guid", "Unknown-Model-GUID");
  Extent extent;
  auto kindOf = [](const XMLTokenNode& child) { return KindOf(child.Name()); };
  ForEachChild(archive, kindOf, [&](Kind kind) {
    if (kind == Kind::kVertex) extent.Add(ReadPoint(archive));
  });
  return extent.Bounds().centre;
}

// --- Storing ---

void BvMeshModel::StoreContent(CBvArchive& archive, uint32_t& nameless) {
  archive.WriteAttribute("guid", guid);
  auto points = [&](const char* element, const std::vector<CPoint3D>& array, uint32_t total) {
    for (uint32_t i = 1; i <= total; ++i) {
      CBvArchiveBlock block(archive, element);
      archive.WriteAttribute("x", array[i].x);
      archive.WriteAttribute("y", array[i].y);
      archive.WriteAttribute("z", array[i].z);
    }
  };
  points("vx", vertices, vertexCount);
  points("vn", normals, normalCount);
  for (uint32_t i = 1; i <= quaternionCount; ++i) {
    CBvArchiveBlock block(archive, "qt");
    archive.WriteAttribute("x", quaternions[i].x);
    archive.WriteAttribute("y", quaternions[i].y);
    archive.WriteAttribute("z", quaternions[i].z);
    archive.WriteAttribute("w", quaternions[i].w);
  }
  for (uint32_t i = 1; i <= texCoordCount; ++i) {
    CBvArchiveBlock block(archive, "uv");
    archive.WriteAttribute("u", texCoords[i].x);
    archive.WriteAttribute("v", texCoords[i].y);
  }
  for (bool coloured : {false, true}) {
    for (BvMeshFace& face : faces) {
      if (face.IsColoured() != coloured) continue;
      CBvArchiveBlock block(archive, "f");
      face.Serialize(archive);
    }
  }
  StoreSubModels(archive, nameless);
  for (BvMeshObject& object : objects) {
    CBvArchiveBlock block(archive, "ob");
    object.Serialize(archive);
  }
  for (uint32_t i = 1; i <= imageCount; ++i) {
    CBvArchiveBlock block(archive, "img");
    images[i].Serialize(archive);
  }
}

void BvMeshModel::StoreSubModels(const CBvArchive& archive, uint32_t& nameless) {
  if (subModels.empty()) return;
  const std::string path = archive.GetFilePath();
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (auto& sub : subModels) {
    std::string file;
    if (sub->name.empty()) {
      // Nameless sub-models of nested levels count on, so that no two
      // files of one store share a name.
      file = "sub" + std::to_string(nameless++);
    } else {
      file = Utf16ToUtf8(sub->name);
      // The name becomes a file beside the model's own: one with a folder
      // separator or "..", which would write elsewhere, is not stored.
      if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
          file.find("..") != std::string::npos) {
        continue;
      }
    }
    const std::string target = folder + file + ".mesh";
    if (target == path) continue;
    CBvArchive subArchive;
    subArchive.EnableFileAccess();
    if (!subArchive.Open(target, CBvArchive::kStore | CBvArchive::kCompressed)) continue;
    sub->guid = NewGuidString();
    {
      CBvArchiveBlock block(subArchive, "model");
      sub->StoreContent(subArchive, nameless);
    }
    subArchive.Close();
  }
}

bool BvMeshModel::LoadFromMemory(const void* bytes, size_t size, std::string* error) {
  Clear();
  // The model's arrays are taken as the text is read (see BvMeshStream).
  BvMeshStream streamed;
  CBvArchive archive;
  archive.SetElementWatch(&streamed);
  if (!archive.AttachBuffer(bytes, size, CBvArchive::kLoad)) {
    if (error != nullptr) *error = archive.GetLoadError();
    return false;
  }
  try {
    CBvArchiveBlock block(archive, "model");
    Load(archive, 0, &streamed);
  } catch (const CBvArchiveException& e) {
    Clear();
    if (error != nullptr) *error = e.what();
    return false;
  }
  return true;
}

bool BvMeshModel::StoreFile(const std::string& path) {
  CBvArchive archive;
  archive.EnableFileAccess();
  if (!archive.Open(path, CBvArchive::kStore | CBvArchive::kCompressed)) return false;
  {
    CBvArchiveBlock block(archive, "model");
    Serialize(archive);
  }
  archive.Close();
  return true;
}

// --- Bounds ---

bool BvMeshModel::IsUnitCube() const {
  constexpr double kNear = 0x1p-22;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(std::fabs(bounds.centre[axis]) < kNear) || !(std::fabs(bounds.half[axis] - 0.5) < kNear))
      return false;
  }
  return true;
}

void BvMeshModel::Normalise(bool toUnitSize) {
  const CPoint3D centre = bounds.centre;
  const CPoint3D size = bounds.half * 2;
  if (std::max({std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)}) == 0) return;
  for (CPoint3D& p : vertices) {
    p -= centre;
    if (!toUnitSize) continue;
    for (int axis = 0; axis < 3; ++axis) {
      if (size[axis] != 0) p[axis] /= size[axis];
    }
  }
  if (toUnitSize) {
    for (CPoint3D& normal : normals) {
      normal.MultiplyComponents(size);
      if (normal.Length() != 0) normal.Normalize();
    }
  }
  bounds.centre = CPoint3D();
  sphereCentre = CPoint3D();
  if (toUnitSize) {
    for (int axis = 0; axis < 3; ++axis) {
      if (size[axis] != 0) bounds.half[axis] /= size[axis];
    }
    const double length = size.Length();
    if (length != 0) sphereRadius /= length;
  }
}

void BvMeshModel::RecomputeBounds() {
  Extent extent;
  for (uint32_t i = 1; i <= vertexCount; ++i) extent.Add(vertices[i]);
  bounds = extent.Bounds();
  sphereCentre = bounds.centre;
  sphereRadius = bounds.half.Length();
}

bool BvMeshModel::FaceFits(const BvMeshFace& face) const {
  if (face.count > 4) return false;
  for (uint32_t i = 0; i < face.count; ++i) {
    if (face.v[i] > vertexCount || face.n[i] > normalCount) return false;
    if ((face.flags & BvMeshFace::kTextured) && face.t[i] > texCoordCount) return false;
  }
  return !(face.flags & BvMeshFace::kTextured) || face.img <= imageCount;
}

std::wstring BvMeshModel::GetCacheKey() const { return (IsUnitCube() ? L"1:" : L"0:") + guid; }
