// Textures of component graphics and the images of mesh models.
//
// BvCmpntGfxTexture pairs one OpenGL texture with a frame buffer that renders
// into it, so that every texture can also be drawn into. A texture has
// power-of-two sides of at most 8192 pixels and is made from one colour, from
// 32-bit pixels (a mesh image, resampled bilinearly) or from a bitmap
// (stretched to the power-of-two size and turned upside down). A texture is
// created on the drawing context it is given, with a surface of the
// program's shared group current, and deleted on that context, which
// outlives it.
//
// BvMeshImage is the 32-bit image a mesh model carries: width x height
// pixels, rows in order, each pixel the bytes red, green, blue, alpha (read
// as a little-endian word: red in bits 0-7, alpha in bits 24-31). Its
// archive element "img" holds the size, the bits per pixel (32) and the
// pixels in six-bit text, raw up to 576 bytes and raw-deflated above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CBvArchive;
class CBvArchiveValue;

class GfxContext;

namespace bvgfx {
class CImage;
}
namespace bvgl {
class GlContext;
}

class BvCmpntGfxTexture {
 public:
  // Longest side of a texture.
  static constexpr int kMaxSide = 8192;

  BvCmpntGfxTexture() = default;
  ~BvCmpntGfxTexture();
  BvCmpntGfxTexture(const BvCmpntGfxTexture&) = delete;
  BvCmpntGfxTexture& operator=(const BvCmpntGfxTexture&) = delete;

  // A texture of the power-of-two size around width x height filled with one
  // colour (red in bits 0-7, green 8-15, blue 16-23, alpha 24-31), or with
  // its grey level (0.299 red + 0.587 green + 0.114 blue, truncated) and
  // alpha 255. The image size is width x height. False, with no texture,
  // for a side outside 1..8192.
  bool CreateFilled(GfxContext& gc, int width, int height, uint32_t colour, bool grey);
  // A repeating texture from width x height pixels of a mesh image,
  // resampled bilinearly to the power-of-two size, which is also its image
  // size. False, with no texture, for a side outside 1..8192.
  bool CreateFromPixels(GfxContext& gc, int width, int height, const uint32_t* pixels);
  // A texture from a bitmap: as it is when it is 32-bit, top-down and of
  // power-of-two size, else stretched to that size, turned upside down and
  // made opaque. False, with no texture, for an empty bitmap, a side above
  // 8192 or an upload that OpenGL refused.
  bool SetImage(GfxContext& gc, const bvgfx::CImage& image, bool repeat);

  // Deletes an owned texture and its frame buffer on the context that made
  // them; the record is empty after.
  void Release();
  // A copy that does not own the texture (and never deletes it); an owned
  // texture of this record other than the one copied is deleted first.
  void Assign(const BvCmpntGfxTexture& other);
  // A copy that owns the texture.
  void Adopt(const BvCmpntGfxTexture& other);

  int GetTextureName() const { return textureName; }
  int GetFramebufferName() const { return framebufferName; }
  // Frame buffers are not shared between GL contexts: the texture's frame
  // buffer can be bound only while the context it was made on is current.
  bool FramebufferUsableHere() const;
  int GetTextureWidth() const { return textureWidth; }
  int GetTextureHeight() const { return textureHeight; }
  int GetImageWidth() const { return imageWidth; }
  int GetImageHeight() const { return imageHeight; }
  bool IsGreyed() const { return greyed; }
  bool IsOwned() const { return owned; }

  // The power-of-two side for a side: itself when it is one, else the next
  // one above.
  static int PowerOfTwo(int side);

 private:
  void TakeNames(const BvCmpntGfxTexture& from, bool takesOwnership);
  // Uploads pw x ph RGBA pixels into a new texture on `gc`, in GL_RGBA8 or,
  // when that fails, GL_RGBA4, and gives it its frame buffer.
  bool UploadRgba(GfxContext& gc, int pw, int ph, const uint32_t* pixels, bool repeat, bool linearMagnify);

  // Makes the frame buffer on the GL context current now.
  void MakeFramebuffer();

  // The context the names belong to (null without names).
  GfxContext* context = nullptr;
  int textureName = 0;
  int framebufferName = 0;
  const bvgl::GlContext* framebufferContext = nullptr;
  int textureWidth = 0, textureHeight = 0;
  int imageWidth = 0, imageHeight = 0;
  bool greyed = false;
  bool owned = false;
};

class BvMeshImage {
 public:
  // Longest side of an image read from an archive; a larger one loads empty.
  static constexpr int kMaxSide = 8192;
  // Raw pixel data up to this many bytes are stored uncompressed.
  static constexpr std::size_t kRawLimit = 576;
  // Pixels all the mesh images the program holds may take together (those
  // of the open project's models, with their sub-models and copies): an
  // image read from an archive beyond that loads empty.
  static constexpr uint64_t kMaxHeldBytes = uint64_t{512} << 20;

  BvMeshImage() = default;
  BvMeshImage(const BvMeshImage& other) { *this = other; }
  BvMeshImage& operator=(const BvMeshImage& other);
  BvMeshImage(BvMeshImage&& other) noexcept;
  BvMeshImage& operator=(BvMeshImage&& other) noexcept;
  ~BvMeshImage() { FreePixels(); }

  // Bytes of pixels the mesh images hold now.
  static uint64_t HeldBytes();
  // Sets the budget in place of kMaxHeldBytes (tests); answers the one
  // before.
  static uint64_t SetHeldLimit(uint64_t bytes);

  // Zeroed pixels of a new size (none unless both sides are positive).
  void Create(int width, int height);
  // Loads or stores the image at an open "img" element. Loading allocates
  // only pixels that the element's data fill: an image loads empty (0 x 0,
  // no pixels) when a side is above 8192, its depth is not 32 bits, its
  // data are shorter than its size says (raw or once inflated), or its
  // pixels would take the mesh images beyond their budget (kMaxHeldBytes).
  void Serialize(CBvArchive& archive);
  // Pixels from a bitmap, red and blue exchanged; a bitmap of other than 32
  // bits is turned upside down and made opaque, as SetImage does.
  void FromImage(const bvgfx::CImage& image);

  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  uint32_t* GetBits() { return bits.empty() ? nullptr : bits.data(); }
  const uint32_t* GetBits() const { return bits.empty() ? nullptr : bits.data(); }

 private:
  // Frees the pixels (their bytes no longer held); the size stays.
  void FreePixels();
  // Zeroed pixels for w x h (both positive), held whatever the budget, or
  // only within it (`withinBudget`); false when they are not made.
  bool AllocatePixels(int w, int h, bool withinBudget);
  // Reads the pixel data of an "img" element into pixels of x x y
  // (positive); false, with no pixels, when they do not fill them.
  bool ReadPixels(const CBvArchiveValue& pix, bool zip, uint32_t x, uint32_t y);

  std::vector<uint32_t> bits;
  int width = 0;
  int height = 0;
};
