#include "graphics/mesh/meshmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
double ReadDouble(CBvArchive& archive, const char* name) { return archive.ReadAttribute(name).ToDouble(); }

enum class Kind { kOther, kVertex, kNormal, kQuaternion, kTexCoord, kFace, kSub, kObject, kImage };

Kind KindOf(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    Kind kind;
  } kKinds[] = {{L"vx", Kind::kVertex},   {L"vn", Kind::kNormal}, {L"qt", Kind::kQuaternion},
                {L"uv", Kind::kTexCoord}, {L"f", Kind::kFace},    {L"sub", Kind::kSub},
                {L"ob", Kind::kObject},   {L"img", Kind::kImage}};
  for (const auto& k : kKinds) {
    if (XmlNameEquals(name, k.name)) return k.kind;
  }
  return Kind::kOther;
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

// Opens the first child of the current element in turn, each as the block
// of its own name (the first of that name, as every earlier one has been
// read and left), and hands its kind to `visit`; the block is left (and so
// dropped from the tree) after it. Text between elements is dropped.
template <typename Visit>
void ForEachChild(CBvArchive& archive, const Visit& visit) {
  XMLTokenNode* element = archive.GetCurrentElement();
  if (element == nullptr) return;
  while (XMLTokenNode* child = element->FirstChild()) {
    if (child->IsText()) {
      XMLTokenNode_Delete(child);
      continue;
    }
    const Kind kind = KindOf(child->Name());
    CBvArchiveBlock block(archive, child->Name());
    if (!block.IsOpen()) {
      // A non-strict archive that could not open it: dropped, so that the
      // walk goes on.
      XMLTokenNode_Delete(child);
      continue;
    }
    visit(kind);
  }
}

}  // namespace

// --- Faces and objects ---

void BvMeshFace::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    *this = BvMeshFace();
    if (archive.ReadAttribute("double").ToInt() != 0) flags |= kDoubleSided;
    for (int i = 0; i < 4 && archive.HasAttribute(CornerName('v', i)); ++i) {
      v[i] = ReadUnsigned(archive, CornerName('v', i));
      ++count;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const CornerName attribute('n', static_cast<int>(i));
      n[i] = archive.HasAttribute(attribute) ? ReadUnsigned(archive, attribute) : i == 0 ? 0 : n[i - 1];
    }
    for (uint32_t i = 0; i < count; ++i) {
      const CornerName attribute('c', static_cast<int>(i));
      if (!archive.HasAttribute(attribute)) break;
      c[i] = ReadUnsigned(archive, attribute);
      if (i == 0) flags |= kColoured;
      if (i == 1) flags |= kCornerColours;
    }
    img = archive.ReadAttribute("img", "0").ToUnsigned();
    if (img != 0) {
      uint32_t read = 0;
      for (; read < count; ++read) {
        const CornerName attribute('t', static_cast<int>(read));
        if (!archive.HasAttribute(attribute)) break;
        t[read] = ReadUnsigned(archive, attribute);
      }
      if (read == count) flags |= kTextured;
    }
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

struct BvMeshModel::LoadState {
  uint64_t imageBudget = kMaxImageBytes;
};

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
    LoadState state;
    Load(archive, 0, state);
    return;
  }
  AppMessageBox(L"Critical error", MB_OK);
  uint32_t nameless = 0;
  StoreContent(archive, nameless);
}

void BvMeshModel::Load(CBvArchive& archive, int depth, LoadState& state) {
  if (depth > kMaxNesting) {
    Clear();
    guid = kUnknownGuid;
    skipped = 1;
    return;
  }
  // The elements of each kind, counted in one pass.
  uint32_t counts[static_cast<int>(Kind::kImage) + 1] = {};
  if (const XMLTokenNode* element = archive.GetCurrentElement()) {
    for (const XMLTokenNode* child = element->FirstChild(); child != nullptr; child = child->NextSibling()) {
      if (!child->IsText()) ++counts[static_cast<int>(KindOf(child->Name()))];
    }
  }
  auto count = [&](Kind kind) { return counts[static_cast<int>(kind)]; };
  Allocate(count(Kind::kSub), count(Kind::kObject), count(Kind::kFace), count(Kind::kVertex),
           count(Kind::kNormal), count(Kind::kQuaternion), count(Kind::kImage), count(Kind::kTexCoord));
  guid = archive.ReadAttributeText(L"guid", "Unknown-Model-GUID");

  uint32_t vertex = 0, normal = 0, quaternion = 0, texCoord = 0, face = 0, sub = 0, object = 0, image = 0;
  Extent extent;
  ForEachChild(archive, [&](Kind kind) {
    switch (kind) {
      case Kind::kVertex:
        if (vertex < vertexCount) {
          CPoint3D& p = vertices[++vertex];
          p.x = ReadDouble(archive, "x");
          p.y = ReadDouble(archive, "y");
          p.z = ReadDouble(archive, "z");
          extent.Add(p);
        }
        break;
      case Kind::kNormal:
        if (normal < normalCount) {
          CPoint3D& p = normals[++normal];
          p.x = ReadDouble(archive, "x");
          p.y = ReadDouble(archive, "y");
          p.z = ReadDouble(archive, "z");
        }
        break;
      case Kind::kQuaternion:
        if (quaternion < quaternionCount) {
          CQuaternion& q = quaternions[++quaternion];
          q.x = ReadDouble(archive, "x");
          q.y = ReadDouble(archive, "y");
          q.z = ReadDouble(archive, "z");
          q.w = ReadDouble(archive, "w");
        }
        break;
      case Kind::kTexCoord:
        if (texCoord < texCoordCount) {
          CPoint2D& t = texCoords[++texCoord];
          t.x = ReadDouble(archive, "u");
          t.y = ReadDouble(archive, "v");
        }
        break;
      case Kind::kFace:
        if (face < faces.size()) faces[face++].Serialize(archive);
        break;
      case Kind::kSub:
        if (sub < subModels.size()) {
          BvMeshModel& model = *subModels[sub++];
          model.Load(archive, depth + 1, state);
          skipped += model.skipped;
        }
        break;
      case Kind::kObject:
        if (object < objects.size()) objects[object++].Serialize(archive);
        break;
      case Kind::kImage:
        if (image < imageCount) images[++image].Serialize(archive, &state.imageBudget);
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
  ForEachChild(archive, [&](Kind kind) {
    if (kind != Kind::kVertex) return;
    CPoint3D p;
    p.x = ReadDouble(archive, "x");
    p.y = ReadDouble(archive, "y");
    p.z = ReadDouble(archive, "z");
    extent.Add(p);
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
  CBvArchive archive;
  if (!archive.AttachBuffer(bytes, size, CBvArchive::kLoad)) {
    if (error != nullptr) *error = archive.GetLoadError();
    return false;
  }
  try {
    CBvArchiveBlock block(archive, "model");
    Serialize(archive);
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
