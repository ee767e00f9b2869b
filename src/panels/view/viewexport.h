// One view's layer as a single mesh model: the component manager exports
// what the layer shows as mesh lists; duplicate vertices, normals and
// texture coordinates are merged, the faces renumbered, and the result
// stored as a "model" element with a new GUID.
//
// Merging: vertices are compared after each coordinate is cut toward zero
// to a multiple of 2^-22 (the first one's exact coordinates are kept);
// normals and texture coordinates only when their bytes are identical.
// Records are looked up in chained hash maps keyed by their raw bytes, so
// each one costs expected constant time, and compacted in place.
#pragma once

#include <cstdint>

struct GfxMeshLists;
class BvMeshModel;

namespace bvpnl {

struct MeshMergeCounts {
  uint32_t vertices = 0;
  uint32_t normals = 0;
  uint32_t texCoords = 0;
};

// Merges the duplicates of `lists` in place and renumbers the faces (a
// face's numbers count from 1; 0 names no record). False, leaving `lists`
// untouched, when a face names a record beyond its list or has more than
// four corners. `merged` gets how many records of each kind went.
bool MergeDuplicateRecords(GfxMeshLists& lists, MeshMergeCounts* merged = nullptr);

// The model holding the lists (vertices, normals, texture coordinates,
// faces and images), without a GUID.
void MeshModelFromLists(const GfxMeshLists& lists, BvMeshModel& model);

// The cut of one coordinate: c - fmod(c, 2^-22).
double QuantiseCoordinate(double c);

}  // namespace bvpnl
