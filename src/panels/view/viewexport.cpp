/*
 * Shrinks exported mesh lists and copies them into a mesh model. MergeDuplicateRecords first
 * checks the face numbers, then compacts each list while noting by how much each record's number
 * drops, and last subtracts those drops in the faces. MeshModelFromLists only copies, so merging
 * has to come before it to have an effect.
 */
#include "panels/view/viewexport.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/containers/bvhashmap.h"
#include "graphics/context/modelexport.h"
#include "graphics/mesh/meshmodel.h"

namespace bvpnl {

namespace {

constexpr double kVertexStep = 1.0 / 4194304.0;  // 2^-22

template <size_t N>
struct RecordKey {
  std::array<uint8_t, N> bytes;
};

template <size_t N>
using RecordMap = BvHashMap<RecordKey<N>, uint32_t, BvHashPlain<uint32_t>>;

template <size_t N, class T>
RecordKey<N> KeyOf(const T& record) {
  // The size must match exactly: a larger record would be cut short and a smaller one read past
  // its end.
  static_assert(sizeof(T) == N);
  RecordKey<N> key;
  std::memcpy(key.bytes.data(), &record, N);
  return key;
}

// Compacts `records` (record i at index i - 1) so that each key is kept
// once, at its first place; remap[i] = i - the record's new number.
// `keyOf` gives a record's key. The map is emptied afterwards.
template <size_t N, class T, class KeyFn>
uint32_t Compact(std::vector<T>& records, RecordMap<N>& map, std::vector<uint32_t>& remap, KeyFn keyOf) {
  // For records A B A C the third finds A kept as 1, so remap[3] = 2; C moves to place 3, so
  // remap[4] = 1. A record only moves to its own or an earlier place, so unread ones are not
  // overwritten. remap[0] stays 0, which leaves a face's 0 as it is.
  const uint32_t count = static_cast<uint32_t>(records.size());
  remap.assign(size_t{count} + 1, 0);
  uint32_t duplicates = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    const RecordKey<N> key = keyOf(records[i - 1]);
    uint32_t kept = 0;
    if (map.Find(key, kept)) {
      ++duplicates;
      remap[i] = i - kept;
      continue;
    }
    const uint32_t now = i - duplicates;
    map.Add(key, now);
    records[now - 1] = records[i - 1];
    remap[i] = duplicates;
  }
  records.resize(count - duplicates);
  // Vertices and normals share one map, so a key left behind would make a normal match a vertex.
  map.RemoveAll();
  return duplicates;
}

// Must pass before the remap tables are indexed with face numbers, and before the lists are
// changed.
bool FaceNumbersFit(const GfxMeshLists& lists) {
  for (const BvMeshFace& face : lists.faces) {
    if (face.count > 4) return false;
    for (uint32_t c = 0; c < face.count; ++c) {
      if (face.v[c] > lists.vertices.size() || face.n[c] > lists.normals.size() ||
          face.t[c] > lists.texCoords.size())
        return false;
    }
  }
  return true;
}

}  // namespace

// fmod takes the sign of c, so the cut goes toward zero on both sides: with a step of about
// 2.38e-7, 3e-7 becomes 2.38e-7 and -3e-7 becomes -2.38e-7.
double QuantiseCoordinate(double c) { return c - std::fmod(c, kVertexStep); }

bool MergeDuplicateRecords(GfxMeshLists& lists, MeshMergeCounts* merged) {
  if (!FaceNumbersFit(lists)) return false;
  RecordMap<24> map24;
  RecordMap<16> map16;
  std::vector<uint32_t> vertexRemap, normalRemap, texRemap;
  MeshMergeCounts counts;
  counts.vertices = Compact(lists.vertices, map24, vertexRemap, [](const CPoint3D& v) {
    const double cut[3] = {QuantiseCoordinate(v.x), QuantiseCoordinate(v.y), QuantiseCoordinate(v.z)};
    return KeyOf<24>(cut);
  });
  counts.normals = Compact(lists.normals, map24, normalRemap, [](const CPoint3D& n) {
    const double exact[3] = {n.x, n.y, n.z};
    return KeyOf<24>(exact);
  });
  counts.texCoords = Compact(lists.texCoords, map16, texRemap, [](const CPoint2D& t) {
    const double exact[2] = {t.x, t.y};
    return KeyOf<16>(exact);
  });
  for (BvMeshFace& face : lists.faces) {
    for (uint32_t c = 0; c < face.count; ++c) {
      face.v[c] -= vertexRemap[face.v[c]];
      face.n[c] -= normalRemap[face.n[c]];
      face.t[c] -= texRemap[face.t[c]];
    }
  }
  if (merged != nullptr) *merged = counts;
  return true;
}

void MeshModelFromLists(const GfxMeshLists& lists, BvMeshModel& model) {
  model.Allocate(0, 0, static_cast<uint32_t>(lists.faces.size()), static_cast<uint32_t>(lists.vertices.size()),
                 static_cast<uint32_t>(lists.normals.size()), 0, static_cast<uint32_t>(lists.images.size()),
                 static_cast<uint32_t>(lists.texCoords.size()));
  // Places in the model's record arrays start at 1 to match the face numbers; the faces themselves
  // start at 0.
  for (size_t i = 0; i < lists.vertices.size(); ++i) model.Vertices()[i + 1] = lists.vertices[i];
  for (size_t i = 0; i < lists.normals.size(); ++i) model.Normals()[i + 1] = lists.normals[i];
  for (size_t i = 0; i < lists.texCoords.size(); ++i) model.TexCoords()[i + 1] = lists.texCoords[i];
  for (size_t i = 0; i < lists.images.size(); ++i) model.Images()[i + 1] = lists.images[i];
  for (size_t i = 0; i < lists.faces.size(); ++i) model.Faces()[i] = lists.faces[i];
}

}  // namespace bvpnl
