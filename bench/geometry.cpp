// The geometry against plain code: each case runs our types and a reference
// written on double arrays and loops with the same algorithm, on the same
// data, both in each iteration. The results of both are compared
// before timing. The reported time is ours; the counter `ratio` is our time
// over the reference's, `tests` the tests per second.
//
// Cases (argument n: the number of distinct items a pass works through, or
// of rays):
//   Multiply, Invert, TransformPoint of CMatrix4D against loops on double[16];
//   IntersectBox: n pick rays against 1,000 oriented boxes, against the same
//   face-plane test on arrays;
//   OverlapBoxes: n moving boxes against 1,000 others, all given by
//   quaternions, against a separating-axis test on the same six axes with
//   3x3 rotation matrices.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/geometry/collisionbox.h"
#include "graphics/geometry/matrix.h"
#include "graphics/geometry/quaternion.h"
#include "graphics/geometry/ray.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Runs `ours` and `reference` in each iteration, taking turns at going first
// (the one that runs second finds the caches and clock warmed differently);
// reports our time, the ratio and the rate of tests.
template <class Ours, class Reference>
void Compare(benchmark::State& state, double testsPerPass, Ours&& ours, Reference&& reference) {
  double ourTime = 0, referenceTime = 0;
  bool oursFirst = true;
  auto timed = [](auto& run) {
    const auto t0 = Clock::now();
    run();
    benchmark::ClobberMemory();
    return Seconds(t0, Clock::now());
  };
  for (auto _ : state) {
    double mine, theirs;
    if (oursFirst) {
      mine = timed(ours);
      theirs = timed(reference);
    } else {
      theirs = timed(reference);
      mine = timed(ours);
    }
    oursFirst = !oursFirst;
    ourTime += mine;
    referenceTime += theirs;
    state.SetIterationTime(mine);
  }
  state.counters["ratio"] = ourTime / referenceTime;
  state.counters["tests"] = benchmark::Counter(testsPerPass, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- matrices ----------------------------------------------------------

std::vector<CMatrix4D> Matrices(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<CMatrix4D> out(n);
  for (CMatrix4D& m : out)
    for (double& e : m.m) e = u(rng);
  return out;
}

void ReferenceMultiply(double* out, const double* a, const double* b) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double s = a[r] * b[4 * c];
      for (int k = 1; k < 4; ++k) s += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = s;
    }
}

double ReferenceMinorDeterminant(const double* m, int r, int c) {
  double s[9];
  int n = 0;
  for (int j = 0; j < 4; ++j)
    if (j != c)
      for (int i = 0; i < 4; ++i)
        if (i != r) s[n++] = m[4 * j + i];
  return s[0] * (s[4] * s[8] - s[5] * s[7]) - s[3] * (s[1] * s[8] - s[2] * s[7]) +
         s[6] * (s[1] * s[5] - s[2] * s[4]);
}

double ReferenceInvert(double* m) {
  double minors[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) minors[4 * c + r] = ReferenceMinorDeterminant(m, r, c);
  const double det = m[0] * minors[0] - m[4] * minors[4] + m[8] * minors[8] - m[12] * minors[12];
  if (det == 0.0) return 0.0;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[4 * c + r] = (((r + c) & 1) ? -minors[4 * r + c] : minors[4 * r + c]) / det;
  return det;
}

void ReferenceTransformPoint(const double* m, const double* v, double* out) {
  for (int r = 0; r < 3; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
}

bool SameMatrices(const std::vector<CMatrix4D>& ours, const std::vector<double>& reference) {
  return std::memcmp(ours.data(), reference.data(), reference.size() * sizeof(double)) == 0;
}

void BM_MatrixMultiply(benchmark::State& state) {
  const size_t n = state.range(0);
  const auto a = Matrices(n, 1), b = Matrices(n, 2);
  std::vector<CMatrix4D> out(n);
  std::vector<double> ra(16 * n), rb(16 * n), rout(16 * n);
  std::memcpy(ra.data(), a.data(), ra.size() * sizeof(double));
  std::memcpy(rb.data(), b.data(), rb.size() * sizeof(double));
  auto ours = [&] {
    for (size_t i = 0; i < n; ++i) CMatrix4D::Multiply(out[i], a[i], b[i]);
  };
  auto reference = [&] {
    for (size_t i = 0; i < n; ++i) ReferenceMultiply(&rout[16 * i], &ra[16 * i], &rb[16 * i]);
  };
  ours();
  reference();
  if (!SameMatrices(out, rout)) return state.SkipWithError("the products differ");
  Compare(state, double(n), ours, reference);
}
BENCHMARK(BM_MatrixMultiply)->Arg(1000)->Arg(10000)->UseManualTime();

void BM_MatrixInvert(benchmark::State& state) {
  const size_t n = state.range(0);
  std::vector<CMatrix4D> work = Matrices(n, 3);
  std::vector<double> rwork(16 * n);
  std::memcpy(rwork.data(), work.data(), rwork.size() * sizeof(double));
  double ourSum = 0, referenceSum = 0;
  // In place, pass after pass: each pass inverts the previous pass's
  // inverses, so the two sides keep working on the same values.
  auto ours = [&] {
    for (size_t i = 0; i < n; ++i) ourSum += work[i].Invert();
  };
  auto reference = [&] {
    for (size_t i = 0; i < n; ++i) referenceSum += ReferenceInvert(&rwork[16 * i]);
  };
  ours();
  reference();
  if (!SameMatrices(work, rwork) || ourSum != referenceSum) return state.SkipWithError("the inverses differ");
  Compare(state, double(n), ours, reference);
  benchmark::DoNotOptimize(ourSum + referenceSum);
}
BENCHMARK(BM_MatrixInvert)->Arg(1000)->Arg(10000)->UseManualTime();

void BM_MatrixTransformPoint(benchmark::State& state) {
  const size_t n = state.range(0);
  const auto matrices = Matrices(64, 4);  // a few transforms applied to many vertices
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  std::vector<CPoint3D> points(n), out(n);
  for (CPoint3D& p : points) p.Set(u(rng), u(rng), u(rng));
  std::vector<double> rmatrices(16 * 64), rpoints(3 * n), rout(3 * n);
  std::memcpy(rmatrices.data(), matrices.data(), rmatrices.size() * sizeof(double));
  std::memcpy(rpoints.data(), points.data(), rpoints.size() * sizeof(double));
  auto ours = [&] {
    for (size_t i = 0; i < n; ++i) matrices[i & 63].TransformPoint(points[i], out[i]);
  };
  auto reference = [&] {
    for (size_t i = 0; i < n; ++i)
      ReferenceTransformPoint(&rmatrices[16 * (i & 63)], &rpoints[3 * i], &rout[3 * i]);
  };
  ours();
  reference();
  if (std::memcmp(out.data(), rout.data(), rout.size() * sizeof(double)) != 0)
    return state.SkipWithError("the points differ");
  Compare(state, double(n), ours, reference);
}
BENCHMARK(BM_MatrixTransformPoint)->Arg(1000)->Arg(10000)->UseManualTime();

// ---- boxes ------------------------------------------------------------

// Oriented boxes as callers hold them: a box record and an orientation.
struct Boxes {
  std::vector<BvCmpntBox> records;
  std::vector<CQuaternion> orientations;

  Boxes(size_t n, unsigned seed, double spread) : records(n), orientations(n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (size_t i = 0; i < n; ++i) {
      records[i].centre.Set(u(rng) * spread, u(rng) * spread, u(rng) * spread);
      records[i].halfSize.Set(0.2 + std::fabs(u(rng)), 0.2 + std::fabs(u(rng)), 0.2 + std::fabs(u(rng)));
      orientations[i] = CQuaternion(u(rng), u(rng), u(rng), u(rng));
      orientations[i].Normalize();
    }
  }
};

struct ReferenceRay {
  double start[3], direction[3];
};

// The crossing of the line with a face plane: 1 with t, else 0 or -1.
int ReferencePlane(const ReferenceRay& ray, const double* face, double& t) {
  const double along = ray.direction[0] * face[3] + ray.direction[1] * face[4] + ray.direction[2] * face[5];
  const double height = face[3] * (face[0] - ray.start[0]) + face[4] * (face[1] - ray.start[1]) +
                        face[5] * (face[2] - ray.start[2]);
  if (along != 0.0) {
    t = height / along;
    return 1;
  }
  t = 0.0;
  return height == 0.0 ? -1 : 0;
}

bool ReferenceIntersectBox(const ReferenceRay& ray, const double* faces, int& face, double& t) {
  bool hit = false;
  face = 0;
  t = 0.0;
  for (int i = 0; i < 6; ++i) {
    double ti;
    if (ReferencePlane(ray, faces + 6 * i, ti) != 1 || !(ti >= 0.0)) continue;
    if (hit && !(ti < t)) continue;
    double h[3];
    for (int k = 0; k < 3; ++k) h[k] = ray.start[k] + ray.direction[k] * ti;
    bool inside = true;
    for (int j = 0; j < 6 && inside; ++j) {
      if (j == i || j == 5 - i) continue;
      const double* f = faces + 6 * j;
      inside = (f[0] - h[0]) * f[3] + (f[1] - h[1]) * f[4] + (f[2] - h[2]) * f[5] >= 0.0;
    }
    if (!inside) continue;
    hit = true;
    face = i;
    t = ti;
  }
  return hit;
}

// Argument: the number of pick rays, each tested against the same 1,000
// boxes.
void BM_IntersectBox(benchmark::State& state) {
  constexpr size_t kBoxes = 1000;
  const size_t rays = state.range(0), n = rays * kBoxes;
  const Boxes source(kBoxes, 6, 3.0);
  std::vector<BvCollisionBox> boxes(kBoxes);
  std::vector<double> faces(36 * kBoxes);
  for (size_t i = 0; i < kBoxes; ++i) {
    boxes[i].Build(source.records[i], source.orientations[i]);
    boxes[i].BuildFaces(false);
    for (int k = 0; k < 6; ++k) {
      const CPlane3D& f = boxes[i].faces[k];
      const double sextet[6] = {f.point.x, f.point.y, f.point.z, f.normal.x, f.normal.y, f.normal.z};
      std::memcpy(&faces[36 * i + 6 * k], sextet, sizeof sextet);
    }
  }
  // Pick rays from the viewer through the cloud of boxes.
  std::vector<CRay3D> pick(rays);
  std::vector<ReferenceRay> rpick(rays);
  for (size_t r = 0; r < rays; ++r) {
    pick[r] = CRay3D(CPoint3D(0.3 - 0.05 * r, -0.2, 20), CPoint3D(-0.1 + 0.04 * r, 0.15, -20));
    const CRay3D& p = pick[r];
    rpick[r] = {{p.start.x, p.start.y, p.start.z}, {p.direction.x, p.direction.y, p.direction.z}};
  }
  std::vector<int> ourFace(n), referenceFace(n);
  std::vector<double> ourT(n), referenceT(n);
  std::vector<char> ourHit(n), referenceHit(n);
  auto ours = [&] {
    for (size_t r = 0, k = 0; r < rays; ++r)
      for (size_t i = 0; i < kBoxes; ++i, ++k)
        ourHit[k] = pick[r].IntersectBox(boxes[i], &ourFace[k], &ourT[k]);
  };
  auto reference = [&] {
    for (size_t r = 0, k = 0; r < rays; ++r)
      for (size_t i = 0; i < kBoxes; ++i, ++k)
        referenceHit[k] = ReferenceIntersectBox(rpick[r], &faces[36 * i], referenceFace[k], referenceT[k]);
  };
  ours();
  reference();
  if (ourHit != referenceHit || ourFace != referenceFace || ourT != referenceT)
    return state.SkipWithError("the hits differ");
  size_t hits = 0;
  for (char h : ourHit) hits += h;
  state.counters["hits"] = double(hits) / double(n);
  Compare(state, double(n), ours, reference);
}
BENCHMARK(BM_IntersectBox)->Arg(1)->Arg(10)->UseManualTime();

struct ReferenceBox {
  double centre[3], half[3];
  double rotation[9];  // column-major: column j is the box's axis j
};

ReferenceBox ToReference(const BvCmpntBox& record, const CQuaternion& q) {
  ReferenceBox r;
  const double centre[3] = {record.centre.x, record.centre.y, record.centre.z};
  const double half[3] = {record.halfSize.x, record.halfSize.y, record.halfSize.z};
  std::memcpy(r.centre, centre, sizeof centre);
  std::memcpy(r.half, half, sizeof half);
  CMatrix4D m;
  q.ToRotation(&m);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) r.rotation[3 * c + k] = m.m[4 * c + k];
  return r;
}

// The separating-axis test on A's three axes, then B's, with B's axes and
// centre taken into A's frame by A's transposed rotation.
bool ReferenceOverlap(const ReferenceBox& a, const ReferenceBox& b, double* depthA, double* depthB) {
  double axes[3][3];  // axes[j] = B's axis j in A's frame
  double offset[3];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a.rotation[3 * i + k] * b.rotation[3 * j + k];
      axes[j][i] = s;
    }
  for (int i = 0; i < 3; ++i) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += a.rotation[3 * i + k] * (b.centre[k] - a.centre[k]);
    offset[i] = s;
  }
  for (int i = 0; i < 3; ++i) depthA[i] = depthB[i] = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double rA = std::fabs(a.half[i]);
    double rB = 0;
    for (int j = 0; j < 3; ++j) rB += std::fabs(axes[j][i] * b.half[j]);
    const double distance = std::fabs(offset[i]);
    depthA[i] = rA + rB - distance;
    if (distance > rA + rB) return false;
  }
  for (int j = 0; j < 3; ++j) {
    double rA = 0, rB = 0, distance = 0;
    for (int i = 0; i < 3; ++i) rA += std::fabs(a.half[i] * axes[j][i]);
    for (int k = 0; k < 3; ++k) {
      double d = 0;
      for (int i = 0; i < 3; ++i) d += axes[k][i] * axes[j][i];
      rB += std::fabs(d * b.half[k]);
    }
    for (int i = 0; i < 3; ++i) distance += offset[i] * axes[j][i];
    distance = std::fabs(distance);
    depthB[j] = rA + rB - distance;
    if (distance > rA + rB) return false;
  }
  return true;
}

// Argument: the number of moving boxes, each tested against the same 1,000
// boxes. The timed passes count the overlaps and add up the depths.
void BM_OverlapBoxes(benchmark::State& state) {
  constexpr size_t kOthers = 1000;
  const size_t moving = state.range(0), n = moving * kOthers;
  const Boxes as(moving, 7, 2.0), bs(kOthers, 8, 2.0);
  std::vector<CQuaternion> conjugates(moving);
  std::vector<ReferenceBox> ras(moving), rbs(kOthers);
  for (size_t i = 0; i < moving; ++i) {
    as.orientations[i].Conjugate(conjugates[i]);
    ras[i] = ToReference(as.records[i], as.orientations[i]);
  }
  for (size_t j = 0; j < kOthers; ++j) rbs[j] = ToReference(bs.records[j], bs.orientations[j]);

  // The two take their rotations in different forms: the same answers and
  // the depths up to rounding.
  size_t overlapping = 0;
  for (size_t i = 0; i < moving; ++i)
    for (size_t j = 0; j < kOthers; ++j) {
      double ours[6], reference[6];
      const bool hit = BvCollisionBox::OverlapBoxes(as.records[i], conjugates[i], bs.records[j],
                                                    bs.orientations[j], ours, ours + 3);
      if (hit != ReferenceOverlap(ras[i], rbs[j], reference, reference + 3))
        return state.SkipWithError("the overlap answers differ");
      for (int d = 0; d < 6; ++d)
        if (!(std::fabs(ours[d] - reference[d]) < 1e-9)) return state.SkipWithError("the depths differ");
      overlapping += hit;
    }

  size_t ourCount = 0, referenceCount = 0;
  double ourSum = 0, referenceSum = 0;
  auto ours = [&] {
    double depths[6];
    for (size_t i = 0; i < moving; ++i)
      for (size_t j = 0; j < kOthers; ++j) {
        ourCount += BvCollisionBox::OverlapBoxes(as.records[i], conjugates[i], bs.records[j],
                                                 bs.orientations[j], depths, depths + 3);
        ourSum += depths[0] + depths[3];
      }
  };
  auto reference = [&] {
    double depths[6];
    for (size_t i = 0; i < moving; ++i)
      for (size_t j = 0; j < kOthers; ++j) {
        referenceCount += ReferenceOverlap(ras[i], rbs[j], depths, depths + 3);
        referenceSum += depths[0] + depths[3];
      }
  };
  state.counters["overlapping"] = double(overlapping) / double(n);
  Compare(state, double(n), ours, reference);
  if (ourCount != referenceCount) state.SkipWithError("the overlap counts differ");
  benchmark::DoNotOptimize(ourSum + referenceSum);
}
BENCHMARK(BM_OverlapBoxes)->Arg(10)->Arg(100)->UseManualTime();

}  // namespace
