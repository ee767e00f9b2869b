// Mesh models: the ".mesh" format of the shape components' 3D models.
//
// A ".mesh" file is an archive (plain XML or the compressed container)
// whose top-level block is the element "model". Inside it (and inside each
// "sub", which has the same content): the attribute "guid" and the elements
// "vx" (x, y, z), "vn" (x, y, z), "qt" (x, y, z, w), "uv" (u, v), "f" (a
// face), "sub" (a nested model; read, never written), "ob" (an object
// record) and "img" (an image, texture.h). Elements of one kind are numbered
// in document order, from 1 for vx, vn, qt, uv and img (entry 0 of those
// arrays is the zero entry that the number 0 names) and from 0 for f, sub
// and ob; kinds may be interleaved; other elements are ignored.
//
// A model read from a package is hostile until checked: a face naming a
// vertex, normal, texture coordinate or image beyond its array and an
// object naming a sub-model that does not exist are dropped at load (and
// counted), sub-models nest at most 32 deep, and an image loads only with
// the pixels its data fill, within the budget of all mesh images
// (BvMeshImage::kMaxHeldBytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"
#include "graphics/mesh/texture.h"

class BvMeshStream;
class CBvArchive;

// One face of one to four corners; numbers count from 1 into the model's
// arrays (0 names the zero entry).
struct BvMeshFace {
  enum : uint32_t {
    kDoubleSided = 1,    // drawn from both sides
    kTextured = 2,       // t[] and img name its texture
    kColoured = 4,       // c[0] colours the face
    kCornerColours = 8,  // each corner has its own colour c[i]
  };

  uint32_t count = 0;
  uint32_t flags = 0;
  uint32_t v[4] = {};
  uint32_t n[4] = {};
  uint32_t img = 0;
  uint32_t t[4] = {};
  uint32_t c[4] = {};  // red in bits 0-7, green 8-15, blue 16-23

  bool IsColoured() const { return (flags & (kColoured | kCornerColours)) != 0; }

  // Loads or stores the face at an open "f" element. Storing a face whose
  // corners share one colour writes c0 alone and makes it a one-colour face.
  void Serialize(CBvArchive& archive);
};

// An object record: stored and loaded; `sub` (the number, from 0, of a
// sub-model) means something only for type 201.
struct BvMeshObject {
  static constexpr uint32_t kSubModel = 201;

  uint32_t type = 0;
  uint32_t q = 0;
  uint32_t s = 0;
  uint32_t o = 0;
  uint32_t img = 0;
  uint32_t sub = 0;
  uint32_t c = 0xFFFFFFFFu;

  void Serialize(CBvArchive& archive);
};

// A centre with half sizes.
struct BvMeshBounds {
  CPoint3D centre;
  CPoint3D half;
};

class BvMeshModel {
 public:
  // The guid of a loaded model that has none.
  static constexpr const wchar_t* kUnknownGuid = L"Unknown-Model-GUID";
  // Deepest nesting of sub-models read; deeper ones load empty.
  static constexpr int kMaxNesting = 32;

  BvMeshModel() = default;
  virtual ~BvMeshModel() = default;
  BvMeshModel(const BvMeshModel&) = delete;
  BvMeshModel& operator=(const BvMeshModel&) = delete;

  // Frees everything except the name.
  void Clear();
  // Clear, then arrays of the given counts (zero entries included), empty
  // faces and sub-models, object records of colour -1.
  void Allocate(uint32_t subModels, uint32_t objects, uint32_t faces, uint32_t vertices, uint32_t normals,
                uint32_t quaternions, uint32_t images, uint32_t texCoords);

  // Loads or stores the model at the archive's open element ("model", or a
  // "sub" for a sub-model). A missing required attribute is an archive
  // error. Storing shows the message box "Critical error" (as every store
  // of a model does) and writes each sub-model into a file of its own beside
  // the archive's file: "<name>.mesh", or "sub<n>.mesh" for a nameless one;
  // a name with a path separator or ".." is not stored.
  void Serialize(CBvArchive& archive);
  // Reads only the guid and the vertices of the open element and gives the
  // centre of their bounds.
  CPoint3D LoadCentre(CBvArchive& archive);

  // A ".mesh" file held in memory (plain or compressed); false, with the
  // archive's message in `error`, when it cannot be read.
  bool LoadFromMemory(const void* bytes, size_t size, std::string* error = nullptr);
  // Stores the model as a compressed ".mesh" file (UTF-8 path).
  bool StoreFile(const std::string& path);

  // The bounds are 2^-22 near the unit cube about the origin.
  bool IsUnitCube() const;
  // Moves the model to the origin and, with `toUnitSize`, scales each axis
  // to size 1 (normals along); the bounds as loaded stay.
  void Normalise(bool toUnitSize);
  // Bounds and sphere from the vertices, as loading makes them.
  void RecomputeBounds();

  BvMeshBounds GetBounds() const { return bounds; }
  BvMeshBounds GetLoadedBounds() const { return loadedBounds; }
  void GetSphere(CPoint3D& centre, double& radius) const {
    centre = sphereCentre;
    radius = sphereRadius;
  }
  // The face's numbers name entries of the arrays (0 always does): what a
  // face must pass before it is drawn, exported or kept at load.
  bool FaceFits(const BvMeshFace& face) const;

  // "1:<guid>" for a unit cube, else "0:<guid>".
  std::wstring GetCacheKey() const;

  const std::wstring& GetName() const { return name; }
  void SetName(const std::wstring& text) { name = text; }
  const std::wstring& GetGuid() const { return guid; }
  void SetGuid(const std::wstring& text) { guid = text; }

  uint32_t GetVertexCount() const { return vertexCount; }
  uint32_t GetNormalCount() const { return normalCount; }
  uint32_t GetQuaternionCount() const { return quaternionCount; }
  uint32_t GetTexCoordCount() const { return texCoordCount; }
  uint32_t GetImageCount() const { return imageCount; }
  uint32_t GetFaceCount() const { return static_cast<uint32_t>(faces.size()); }
  uint32_t GetObjectCount() const { return static_cast<uint32_t>(objects.size()); }
  uint32_t GetSubModelCount() const { return static_cast<uint32_t>(subModels.size()); }
  // Faces, objects and sub-models dropped while loading this model and its
  // sub-models.
  uint32_t GetSkippedCount() const { return skipped; }

  // Entries 0..count of the 1-based arrays; faces, objects and sub-models
  // from 0.
  const CPoint3D& GetVertex(uint32_t i) const { return vertices[i]; }
  const CPoint3D& GetNormal(uint32_t i) const { return normals[i]; }
  const CQuaternion& GetQuaternion(uint32_t i) const { return quaternions[i]; }
  const CPoint2D& GetTexCoord(uint32_t i) const { return texCoords[i]; }
  const BvMeshImage& GetImage(uint32_t i) const { return images[i]; }
  const BvMeshFace& GetFace(uint32_t i) const { return faces[i]; }
  const BvMeshObject& GetObject(uint32_t i) const { return objects[i]; }
  const BvMeshModel& GetSubModel(uint32_t i) const { return *subModels[i]; }
  BvMeshModel& GetSubModel(uint32_t i) { return *subModels[i]; }

  // Writable arrays for code that builds a model (after Allocate).
  CPoint3D* Vertices() { return vertices.data(); }
  CPoint3D* Normals() { return normals.data(); }
  CQuaternion* Quaternions() { return quaternions.data(); }
  CPoint2D* TexCoords() { return texCoords.data(); }
  BvMeshImage* Images() { return images.data(); }
  BvMeshFace* Faces() { return faces.data(); }
  BvMeshObject* Objects() { return objects.data(); }

 private:
  // `streamed`: what was taken of the top model while its document was read
  // (LoadFromMemory), null when everything is in the archive's tree.
  void Load(CBvArchive& archive, int depth, BvMeshStream* streamed = nullptr);
  // `nameless` numbers the nameless sub-models of one store.
  void StoreContent(CBvArchive& archive, uint32_t& nameless);
  void StoreSubModels(const CBvArchive& archive, uint32_t& nameless);
  // Drops the faces and objects whose numbers lie beyond the arrays.
  void DropUnchecked();

  std::wstring guid;
  std::wstring name;
  std::vector<BvMeshImage> images;
  uint32_t imageCount = 0;
  std::vector<CPoint3D> vertices;
  uint32_t vertexCount = 0;
  std::vector<BvMeshFace> faces;
  std::vector<CQuaternion> quaternions;
  uint32_t quaternionCount = 0;
  std::vector<BvMeshObject> objects;
  std::vector<std::unique_ptr<BvMeshModel>> subModels;
  std::vector<CPoint2D> texCoords;
  uint32_t texCoordCount = 0;
  std::vector<CPoint3D> normals;
  uint32_t normalCount = 0;
  BvMeshBounds loadedBounds;
  BvMeshBounds bounds;
  CPoint3D sphereCentre;
  double sphereRadius = 0;
  uint32_t skipped = 0;
};
