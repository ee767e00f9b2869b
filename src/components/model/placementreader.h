// Reading a placement from the attributes of the element being loaded, with
// the reader that takes the element's other attributes, so that a
// component's element is walked once for both.
#pragma once

#include <array>
#include <cstddef>

#include "components/model/elementreader.h"
#include "components/model/position.h"

namespace bvcmp {

// The thirteen attributes of a placement, in the order LoadPlacement takes
// them.
inline constexpr size_t kPlacementAttributeCount = 13;
inline constexpr AttrEntry kPlacementAttributes[kPlacementAttributeCount] = {
    {"x"},    {"y"},       {"z"},       {"xsz"},     {"ysz"},     {"zsz"},    {"xang", L"0"},
    {"yang", L"0"}, {"zang", L"0"}, {"xquat"}, {"yquat"}, {"zquat"}, {"wquat"},
};

// A reader's entries followed by the placement's (from index M on).
template <size_t M>
constexpr std::array<AttrEntry, M + kPlacementAttributeCount> WithPlacement(const AttrEntry (&entries)[M]) {
  std::array<AttrEntry, M + kPlacementAttributeCount> all{};
  for (size_t i = 0; i < M; ++i) all[i] = entries[i];
  for (size_t i = 0; i < kPlacementAttributeCount; ++i) all[M + i] = kPlacementAttributes[i];
  return all;
}

// Reads the placement from `attributes`, whose table has the placement's
// entries from `first` on. Stored angles are taken as they stand; without
// them they are derived from the orientation.
template <size_t N>
void LoadPlacement(BvCmpntPosition& p, ElementReader<N>& attributes, size_t first) {
  enum { kX, kY, kZ, kXSize, kYSize, kZSize, kXAngle, kYAngle, kZAngle, kXQuat, kYQuat, kZQuat, kWQuat };
  static_assert(kWQuat + 1 == kPlacementAttributeCount);
  const auto read = [&](size_t k) { return attributes.Double(first + k); };
  p.anglesKept = 0;
  p.x = read(kX);
  p.y = read(kY);
  p.z = read(kZ);
  p.scaleX = read(kXSize);
  p.scaleY = read(kYSize);
  p.scaleZ = read(kZSize);
  if (attributes.Has(first + kXAngle)) {
    p.angleX = read(kXAngle);
    p.angleY = read(kYAngle);
    p.angleZ = read(kZAngle);
    p.anglesKept = 1;
  }
  p.orientation.x = read(kXQuat);
  p.orientation.y = read(kYQuat);
  p.orientation.z = read(kZQuat);
  p.orientation.w = read(kWQuat);
  p.orientation.Normalize();
  p.UpdateEuler();
}

}  // namespace bvcmp
