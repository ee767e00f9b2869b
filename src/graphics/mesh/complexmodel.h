// The drawable form of a mesh model that the component graphics cache: the
// model, the display list its faces are recorded into, the quality level
// that list was built for (-1: rebuild at the next use), and one texture
// per image of the model (entry k for image k + 1; none when the model has
// no images).
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/mesh/meshmodel.h"
#include "graphics/mesh/texture.h"

struct BvComplexModel {
  BvComplexModel() = default;
  // Takes the model and makes one empty texture record per image.
  explicit BvComplexModel(std::unique_ptr<BvMeshModel> owned);
  ~BvComplexModel();
  BvComplexModel(const BvComplexModel&) = delete;
  BvComplexModel& operator=(const BvComplexModel&) = delete;

  // Replaces the model: the textures are released and made anew (empty) for
  // the new model's images, and the level becomes -1. The list stays until
  // the next build deletes it.
  void SetModel(std::unique_ptr<BvMeshModel> owned);
  // Creates the textures still missing of the images that textured faces
  // use, each image once (CreateFromPixels), on `gc`.
  void PrepareTextures(GfxContext& gc);
  // Releases the textures and deletes the display list; the model stays.
  void ReleaseGraphics();

  // The texture of image `image` (from 1), or null.
  const BvCmpntGfxTexture* Texture(uint32_t image) const {
    return image >= 1 && image <= textureCount ? &textures[image - 1] : nullptr;
  }

  std::unique_ptr<BvMeshModel> model;
  uint32_t list = 0;
  // The context the list was made on (null without a list).
  GfxContext* listContext = nullptr;
  int32_t level = -1;
  std::unique_ptr<BvCmpntGfxTexture[]> textures;
  uint32_t textureCount = 0;

 private:
  void MakeTextures();
};
