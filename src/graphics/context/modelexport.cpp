/*
 * Turns recorded op lists into mesh data and writes that data out as archive elements.
 * ExportToModel keeps one read position per argument array, so each op has to consume exactly its
 * own arguments, whether it affects the mesh or not. State ops update the GfxModelExport record; a
 * batch then reads that record to place its vertices, pick its image and build its faces. The
 * record outlives a single list, so its running bases have to advance in step with the output
 * arrays.
 */
#include "graphics/context/modelexport.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "archive/archive.h"
#include "graphics/context/contextbase.h"
#include "platform/gl/glapi.h"

using bvgl::Gl;

// The table has an entry for each value from 0 to 65535, so a GL capability constant is its own
// index: GL_CULL_FACE, 0x0B44, is entry 2884. The counts start at 0, which means off.
GfxModelExport::GfxModelExport()
    : capabilities(static_cast<size_t>(kCapabilities), 0), lists(std::make_unique<GfxMeshLists>()) {}

GfxModelExport::~GfxModelExport() = default;

// Faces refer to vertices, normals, texture coordinates and images by position, so each array is
// written whole and in its stored order.
void GfxModelExport::Write(CBvArchive& archive) {
  auto points = [&](const char* element, const std::vector<CPoint3D>& array) {
    for (const CPoint3D& p : array) {
      CBvArchiveBlock block(archive, element);
      archive.WriteAttribute("x", p.x);
      archive.WriteAttribute("y", p.y);
      archive.WriteAttribute("z", p.z);
    }
  };
  points("vx", lists->vertices);
  points("vn", lists->normals);
  for (const CPoint2D& t : lists->texCoords) {
    CBvArchiveBlock block(archive, "uv");
    archive.WriteAttribute("u", t.x);
    archive.WriteAttribute("v", t.y);
  }
  for (const BvMeshFace& face : lists->faces) {
    CBvArchiveBlock block(archive, "f");
    BvMeshFace copy = face;
    copy.Serialize(archive);
  }
  for (BvMeshImage& image : lists->images) {
    CBvArchiveBlock block(archive, "img");
    image.Serialize(archive);
  }
}

namespace {

// A colour component as a byte: times 255, truncated, the low byte kept
// (values far outside 0..1 give 0).
uint32_t ColourByte(double component) {
  const double value = component * 255;
  // The negated test also catches NaN, and it keeps the cast below inside the range of int32_t,
  // where the conversion is defined. Values slightly out of range wrap: 2.0 gives 510 and so 254,
  // -0.5 gives -127 and so 129.
  if (!(std::fabs(value) < 2147483648.0)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFF;
}

// x lands in the lowest byte and w in the highest: (1, 0.5, 0, 1) gives 0xFF007FFF.
uint32_t PackedColour(const CPoint4D& c) {
  return ColourByte(c.x) | (ColourByte(c.y) << 8) | (ColourByte(c.z) << 16) | (ColourByte(c.w) << 24);
}

// Grey and intensity textures read back as RGBA hold their value in the
// first byte of each pixel.
void ConvertReadBack(BvMeshImage& image, GLint internalFormat) {
  uint32_t* bits = image.GetBits();
  if (bits == nullptr) return;
  const size_t count = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
  const bool luminance = internalFormat == GL_LUMINANCE || internalFormat == GL_LUMINANCE8;
  const bool intensity = internalFormat == GL_INTENSITY || internalFormat == GL_INTENSITY8;
  if (!luminance && !intensity) return;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t first = bits[i] & 0xFF;
    // Luminance becomes opaque grey, intensity becomes white with the value as alpha: a first byte
    // of 0x80 gives 0xFF808080 or 0x80FFFFFF.
    bits[i] = luminance ? first | (first << 8) | (first << 16) | 0xFF000000u : 0x00FFFFFFu | (first << 24);
  }
}

}  // namespace

// Once EnterNested has succeeded, LeaveNested has to be reached, so no op may return from inside
// the loop.
void GfxContextBase::ExportToModel(GfxModelExport* exporter) {
  if (exporter == nullptr || !EnterNested()) return;
  GfxModelExport& e = *exporter;
  GfxMeshLists& out = *e.lists;
  ReadPositions at;
  auto top = [&](int stack) -> CMatrix4D& { return e.stacks[stack][e.stackDepth[stack]]; };
  auto capability = [&](int value) -> int32_t* {
    return value >= 0 && value < GfxModelExport::kCapabilities ? &e.capabilities[static_cast<size_t>(value)]
                                                               : nullptr;
  };

  const auto [matrices, vertices, normals, colours, texCoords, doubleArgs, texGenPlanes, ops, shapes, ids,
              intArgs] = View();
  for (int32_t op : ops) {
    switch (op) {
      case kOpBatch: {
        const ShapeInfo& info = shapes[at.shape];
        const CMatrix4D& model = top(1);
        const CMatrix4D& textureMatrix = top(2);
        BvMeshFace face;
        const int32_t* cull = capability(GL_CULL_FACE);
        // Counted disables can take an entry below 0, so any count under 1 means that culling is
        // off.
        face.flags = *cull < 1 ? uint32_t{BvMeshFace::kDoubleSided} : 0;

        uint32_t corners = 0, step = 0;
        bool strip = false, fan = false, quadStrip = false;
        // `corners` is the size of a face and `step` the distance between the first vertices of
        // two faces. Other modes leave `corners` at 0: their vertices still go out below, but no
        // face uses them.
        switch (info.mode) {
          case GL_TRIANGLES: corners = 3, step = 3; break;
          case GL_TRIANGLE_STRIP: corners = 3, step = 1, strip = true; break;
          case GL_TRIANGLE_FAN: corners = 3, step = 1, fan = true; break;
          case GL_QUADS: corners = 4, step = 4; break;
          case GL_QUAD_STRIP: corners = 4, step = 2, quadStrip = true; break;
          default: break;
        }

        const CPoint3D* batch = vertices.data() + at.vertex;
        CPoint3D displacement;
        // The depth offset becomes a real shift against the plane normal of the first three
        // transformed vertices, the same for the whole batch: an offset of 256 moves it by 1.
        // Fewer than three vertices span no plane and are not shifted.
        if (e.depthOffset != 0 && info.vertexCount >= 3) {
          CPoint3D p[3];
          for (int i = 0; i < 3; ++i) model.TransformPoint(batch[i], p[i]);
          CPoint3D n;
          n.PlaneNormal(p[0], p[1], p[2]);
          n.Normalize();
          displacement = n * -(e.depthOffset / 256);
        }
        for (uint32_t i = 0; i < info.vertexCount; ++i) {
          CPoint3D p;
          model.TransformPoint(batch[i], p);
          // The position is doubled but the displacement is not, so the latter is in output units.
          out.vertices.push_back(p * 2 + displacement);
        }
        if (info.normalCount != 0) {
          // The inverse transpose keeps normals perpendicular to their surface under uneven
          // scaling. With w = 0 going in and only x, y and z kept, translation has no effect.
          CMatrix4D normalMatrix = model;
          normalMatrix.Invert();
          normalMatrix.Transpose();
          for (uint32_t i = 0; i < info.normalCount; ++i) {
            CPoint4D n;
            normalMatrix.Transform(CPoint4D(normals[at.normal + i], 0), n);
            CPoint3D normal(n.x, n.y, n.z);
            normal.Normalize();
            out.normals.push_back(normal);
          }
        }
        for (uint32_t i = 0; i < info.texCoordCount; ++i) {
          CPoint4D t;
          const CPoint2D& uv = texCoords[at.texCoord + i];
          textureMatrix.Transform(CPoint4D(uv.x, uv.y, 0, 1), t);
          out.texCoords.emplace_back(t.x, t.y);
        }

        // textureImages counts images from 0, face.img from 1. A texture whose level 0 has no size
        // is not remembered: the face stays untextured and the next batch asks again.
        if (*capability(GL_TEXTURE_2D) > 0 && e.texture != 0) {
          const auto held = e.textureImages.find(e.texture);
          if (held != e.textureImages.end()) {
            face.flags |= BvMeshFace::kTextured;
            face.img = held->second + 1;
          } else {
            const bvgl::GlApi& gl = Gl();
            gl.BindTexture(GL_TEXTURE_2D, e.texture);
            GLint width = 0, height = 0, internalFormat = 0;
            gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
            gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
            if (width >= 1 && height >= 1) {
              BvMeshImage image;
              image.Create(width, height);
              gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.GetBits());
              ConvertReadBack(image, internalFormat);
              out.images.push_back(std::move(image));
              e.textureImages[e.texture] = e.imageCount;
              face.flags |= BvMeshFace::kTextured;
              face.img = e.imageCount + 1;
              ++e.imageCount;
            }
            gl.BindTexture(GL_TEXTURE_2D, 0);
          }
        }

        if (corners != 0 && info.vertexCount >= corners) {
          uint32_t f = 0;
          // Vertices that do not fill a face are left over: seven of GL_TRIANGLES give faces at b
          // = 0 and 3, five of a strip give three faces, at 0, 1 and 2.
          for (uint32_t b = 0; b + corners <= info.vertexCount; b += step, ++f) {
            BvMeshFace made = face;
            made.count = corners;
            bool coloured = false;
            for (uint32_t j = 0; j < corners; ++j) {
              uint32_t k = b + j;
              if (fan) {
                k = j == 0 ? 0 : b + j;
              } else if (strip && (f & 1)) {
                // Every second triangle of a strip is wound the other way, so its corners are
                // taken in reverse: at b = 1 they are vertices 3, 2, 1.
                k = b + corners - 1 - j;
              } else if (quadStrip && j >= 2) {
                // GL's quads of a strip are (1, 2, 4, 3), (3, 4, 6, 5): the
                // last two corners swap.
                k = b + 5 - j;
              }
              // With vertexBase 8, k = 2 is vertex 11 of the output. A 0 stands for no normal or
              // no texture coordinate.
              made.v[j] = e.vertexBase + k + 1;
              made.n[j] = info.normalCount != 0 ? e.normalBase + k + 1 : 0;
              made.t[j] = info.texCoordCount != 0 ? e.texCoordBase + k + 1 : 0;
              // The batch's own colours win over the current colour, whose x is -1 until a colour
              // op sets it; with neither, the face stays uncoloured.
              if (info.colourCount != 0) {
                made.c[j] = PackedColour(colours[at.colour + k]);
                coloured = true;
              } else if (e.colour.x >= 0) {
                made.c[j] = PackedColour(e.colour);
                coloured = true;
              }
            }
            if (coloured) made.flags |= BvMeshFace::kColoured | BvMeshFace::kCornerColours;
            out.faces.push_back(made);
          }
        }
        // The bases advance even when the batch made no face, because its vertices were still
        // pushed; otherwise later faces would point at the wrong entries.
        e.vertexBase += info.vertexCount;
        e.normalBase += info.normalCount;
        e.texCoordBase += info.texCoordCount;
        SkipBatch(info, at);
        break;
      }
      case kOpColour: e.colour = colours[at.colour++]; break;
      case kOpEnable:
      case kOpDisable:
      case kOpEnableCounted:
      case kOpDisableCounted:
        if (int32_t* entry = capability(intArgs[at.ints])) {
          if (op == kOpEnable) *entry = 1;
          if (op == kOpDisable) *entry = 0;
          if (op == kOpEnableCounted) ++*entry;
          if (op == kOpDisableCounted) --*entry;
        }
        ++at.ints;
        break;
      case kOpSetDepthOffset: e.depthOffset = doubleArgs[at.doubles++]; break;
      case kOpAddDepthOffset: e.depthOffset += doubleArgs[at.doubles++]; break;
      case kOpBindTexture: e.texture = static_cast<uint32_t>(ids[at.ids++]); break;
      case kOpPushMatrix: {
        int& depth = e.stackDepth[e.matrixMode];
        // A push on a full stack and a pop at the bottom change nothing, which keeps the depth
        // within 0..15.
        if (depth < GfxModelExport::kStackDepth - 1) {
          ++depth;
          e.stacks[e.matrixMode][depth] = e.stacks[e.matrixMode][depth - 1];
        }
        break;
      }
      case kOpPopMatrix:
        if (e.stackDepth[e.matrixMode] > 0) --e.stackDepth[e.matrixMode];
        break;
      case kOpLoadMatrix: top(e.matrixMode) = matrices[at.matrices++]; break;
      case kOpMultMatrix: {
        CMatrix4D& m = top(e.matrixMode);
        CMatrix4D::Multiply(m, m, matrices[at.matrices++]);
        break;
      }
      case kOpLoadIdentity: top(e.matrixMode).SetIdentity(); break;
      case kOpMatrixMode: {
        const int mode = intArgs[at.ints++];
        if (mode == GL_PROJECTION) e.matrixMode = 0;
        if (mode == GL_MODELVIEW) e.matrixMode = 1;
        if (mode == GL_TEXTURE) e.matrixMode = 2;
        break;
      }
      case kOpCallList: ExportList(ids[at.ids++], exporter); break;
      // Ops that do not matter to the mesh still have to move the read positions past their
      // arguments, or later ops would read values that are not theirs.
      default: SkipArguments(op, at); break;
    }
  }
  assert(ReadAll(at));
  LeaveNested();
}
