// Recorded lists turned into mesh data (ExportList, ExportToModel): the op
// list is walked as a replay walks it, keeping its own copy of the GL state
// that matters (matrix stacks of 16, enabled capabilities, the bound texture,
// the colour and the depth offset), and each batch becomes transformed
// vertices, normals, texture coordinates and faces; each texture used is
// read back once from the current GL context as an image. Write then puts
// the output in the elements of a ".mesh" model (graphics/mesh/meshmodel.h)
// under the element the caller has opened.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"
#include "graphics/mesh/meshmodel.h"

class CBvArchive;

// The output of an export. Face numbers count from 1 over these lists, in
// the order of emission across every list exported into one record.
struct GfxMeshLists {
  std::vector<BvMeshFace> faces;
  std::vector<CPoint3D> vertices;
  std::vector<CPoint3D> normals;
  std::vector<CPoint4D> colours;  // left empty
  std::vector<CPoint2D> texCoords;
  std::vector<BvMeshImage> images;
};

class GfxModelExport {
 public:
  static constexpr int kStackDepth = 16;
  static constexpr int kCapabilities = 65536;

  GfxModelExport();
  ~GfxModelExport();
  GfxModelExport(const GfxModelExport&) = delete;
  GfxModelExport& operator=(const GfxModelExport&) = delete;

  // Writes "vx", "vn", "uv", "f" and "img" elements, in that order.
  void Write(CBvArchive& archive);

  // The state as the ops have set it; the caller may preset capabilities
  // (GL_TEXTURE_2D 1, GL_CULL_FACE 0 for a panel) before exporting.
  int32_t& Capability(int capability) { return capabilities[static_cast<size_t>(capability)]; }
  const GfxMeshLists& Lists() const { return *lists; }
  int StackDepth(int stack) const { return stackDepth[stack]; }
  const CMatrix4D& Top(int stack) const { return stacks[stack][stackDepth[stack]]; }

 private:
  friend class GfxContextBase;

  uint32_t vertexBase = 0;
  uint32_t normalBase = 0;
  uint32_t texCoordBase = 0;
  uint32_t imageCount = 0;
  uint32_t texture = 0;
  CPoint4D colour{-1, -1, -1, -1};
  double depthOffset = 0;
  std::unordered_map<uint32_t, uint32_t> textureImages;
  std::vector<int32_t> capabilities;
  int matrixMode = 1;
  int stackDepth[3] = {0, 0, 0};
  std::array<std::array<CMatrix4D, kStackDepth>, 3> stacks;
  std::unique_ptr<GfxMeshLists> lists;
};
