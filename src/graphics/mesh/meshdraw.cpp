// Drawing the faces of mesh models on the solid builder's context, and the
// textures and display list of their drawable form.
#include "graphics/context/gfxcontext.h"
#include "graphics/mesh/complexmodel.h"
#include "graphics/mesh/solids.h"

namespace {

// OpenGL's primitive for a face of 1 to 4 corners; -1 for other counts.
int PrimitiveOf(uint32_t corners) {
  switch (corners) {
    case 1: return GL_POINTS;
    case 2: return GL_LINES;
    case 3: return GL_TRIANGLES;
    case 4: return GL_QUADS;
    default: return -1;
  }
}

}  // namespace

void BvSolidBuilder::DrawFace(const BvMeshModel& model, const BvCmpntGfxTexture* textures, uint32_t number) {
  // An out-of-range number or a face whose indices do not fit the model draws nothing, and leaves
  // the texture binding as it was.
  if (number >= model.GetFaceCount()) return;
  const BvMeshFace& face = model.GetFace(number);
  if (!model.FaceFits(face)) return;
  const bool textured = (face.flags & BvMeshFace::kTextured) != 0;
  // Images count from 1 and textures from 0, so image 3 uses textures[2]; img 0 must be kept out
  // of the subtraction. boundTexture remembers the last name bound, which spares a call for
  // neighbouring faces with the same texture.
  if (textured && face.img != 0 && textures != nullptr) {
    const auto name = static_cast<uint32_t>(textures[face.img - 1].GetTextureName());
    if (name != boundTexture) {
      boundTexture = name;
      gc.BindTexture(static_cast<int>(name));
    }
  } else if (boundTexture != 0) {
    boundTexture = 0;
    gc.BindTexture(0);
  }
  // Binding comes before this point because OpenGL does not allow it between Begin and End.
  const int primitive = PrimitiveOf(face.count);
  if (primitive < 0) return;
  const bool coloured = face.IsColoured();
  const bool ownColours = (face.flags & BvMeshFace::kCornerColours) != 0;
  gc.Begin(primitive);
  for (uint32_t i = 0; i < face.count; ++i) {
    gc.Normal3dv(model.GetNormal(face.n[i]));
    if (textured) gc.TexCoord2dv(model.GetTexCoord(face.t[i]));
    if (coloured) {
      // Without corner colours the first colour serves every corner. Red is the low byte: 0x336699
      // gives red 0x99, green 0x66 and blue 0x33.
      const uint32_t colour = face.c[ownColours ? i : 0];
      gc.Color3ub(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    }
    // The vertex goes last, since OpenGL gives it the normal, texture coordinate and colour
    // current at that moment.
    gc.Vertex3dv(model.GetVertex(face.v[i]));
  }
  gc.End();
}

void BvSolidBuilder::DrawFaces(const BvComplexModel& complex) {
  if (complex.model == nullptr) return;
  const BvMeshModel& model = *complex.model;
  // Only the record is reset, with no call to the context, so untextured faces at the start rely
  // on no texture being bound there.
  boundTexture = 0;
  drawFlag = false;
  const uint32_t total = model.GetFaceCount();
  // Faces before the first coloured one are drawn first, while the caller's colour is still
  // current; a coloured face replaces it for whatever follows.
  uint32_t firstColoured = 0;
  while (firstColoured < total && !model.GetFace(firstColoured).IsColoured()) ++firstColoured;
  const BvCmpntGfxTexture* textures = complex.textures.get();
  auto pass = [&](uint32_t from, uint32_t to, bool doubleSided) {
    bool culled = false;
    for (uint32_t i = from; i < to; ++i) {
      if (((model.GetFace(i).flags & BvMeshFace::kDoubleSided) != 0) != doubleSided) continue;
      // Despite its name, culled only tells that this pass has set the culling state. It is set at
      // the first matching face, so a pass without faces changes nothing.
      if (!culled) {
        if (doubleSided) {
          gc.Disable(GL_CULL_FACE);
        } else {
          gc.Enable(GL_CULL_FACE);
        }
        culled = true;
      }
      DrawFace(model, textures, i);
    }
  };
  pass(0, firstColoured, true);
  pass(0, firstColoured, false);
  pass(firstColoured, total, true);
  pass(firstColoured, total, false);
}

// --- BvComplexModel ---

BvComplexModel::BvComplexModel(std::unique_ptr<BvMeshModel> owned) : model(std::move(owned)) {
  MakeTextures();
}

BvComplexModel::~BvComplexModel() { ReleaseGraphics(); }

// The array is null exactly when the count is 0, which PrepareTextures and Texture rely on.
void BvComplexModel::MakeTextures() {
  textureCount = model != nullptr ? model->GetImageCount() : 0;
  textures.reset(textureCount != 0 ? new BvCmpntGfxTexture[textureCount] : nullptr);
}

void BvComplexModel::SetModel(std::unique_ptr<BvMeshModel> owned) {
  textures.reset();
  model = std::move(owned);
  MakeTextures();
  level = -1;
}

void BvComplexModel::PrepareTextures(GfxContext& gc) {
  if (textures == nullptr || model == nullptr) return;
  for (uint32_t i = 0; i < model->GetFaceCount(); ++i) {
    const BvMeshFace& face = model->GetFace(i);
    // The range test guards both the texture array and the image lookup below, as faces are not
    // checked with FaceFits here.
    if (!(face.flags & BvMeshFace::kTextured) || face.img < 1 || face.img > textureCount) continue;
    BvCmpntGfxTexture& texture = textures[face.img - 1];
    // A name other than 0 means the texture exists, so faces sharing an image do not create it
    // twice.
    if (texture.GetTextureName() != 0) continue;
    const BvMeshImage& image = model->GetImage(face.img);
    texture.CreateFromPixels(gc, image.GetWidth(), image.GetHeight(), image.GetBits());
  }
}

// The list is deleted on the context that made it, which must therefore still exist, also when the
// destructor calls this. Afterwards PrepareTextures does nothing until SetModel makes new records.
void BvComplexModel::ReleaseGraphics() {
  textures.reset();
  textureCount = 0;
  if (list != 0 && listContext != nullptr) listContext->DeleteList(static_cast<int>(list));
  list = 0;
  listContext = nullptr;
}
