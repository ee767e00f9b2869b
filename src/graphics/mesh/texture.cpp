#include "graphics/mesh/texture.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>

#include "archive/archive.h"
#include "archive/bytebuffer.h"
#include "archive/sixbit.h"
#include "archive/wholeinflate.h"
#include "graphics/context/gfxcontext.h"
#include "platform/gfx/bitmap.h"
#include "platform/gl/context.h"

namespace {

bool SideFits(int side) { return side >= 1 && side <= BvCmpntGfxTexture::kMaxSide; }

uint32_t PixelBgra(const bvgfx::CImage& image, int x, int y) {
  const uint8_t* p = image.GetPixelAddress(x, y);
  switch (image.GetBPP()) {
    case 32: {
      uint32_t value;
      std::memcpy(&value, p, 4);
      return value;
    }
    case 24: return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | 0xFF000000u;
    default: {
      bvgfx::RGBQUAD entry;
      image.GetColorTable(*p, 1, &entry);
      return uint32_t{entry.rgbBlue} | (uint32_t{entry.rgbGreen} << 8) | (uint32_t{entry.rgbRed} << 16) |
             0xFF000000u;
    }
  }
}

// The bitmap drawn into pw x ph top-down 32-bit pixels (blue, green, red,
// alpha in memory) as a stretching copy to the rectangle with origin
// (0, ph), width pw and height -(ph + 1) draws it: nearest pixels, turned
// upside down (the bitmap's bottom row becomes the first row of memory),
// every pixel opaque.
std::vector<uint32_t> StretchUpsideDown(const bvgfx::CImage& image, int pw, int ph) {
  const int w = image.GetWidth(), h = image.GetHeight();
  std::vector<uint32_t> pixels(static_cast<size_t>(pw) * static_cast<size_t>(ph));
  std::vector<int> columns(static_cast<size_t>(pw));
  for (int x = 0; x < pw; ++x) {
    columns[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * w / pw);
  }
  for (int y = 0; y < ph; ++y) {
    const int source = static_cast<int>(int64_t{ph - y} * h / (ph + 1));
    uint32_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(pw);
    for (int x = 0; x < pw; ++x) {
      row[x] = PixelBgra(image, columns[static_cast<size_t>(x)], source) | 0xFF000000u;
    }
  }
  return pixels;
}

}  // namespace

// --- BvCmpntGfxTexture ---

BvCmpntGfxTexture::~BvCmpntGfxTexture() { Release(); }

int BvCmpntGfxTexture::PowerOfTwo(int side) {
  int p = 1;
  while (p < side && p < (1 << 30)) p <<= 1;
  return p;
}

void BvCmpntGfxTexture::Release() {
  if (textureName != 0 && owned && context != nullptr) {
    context->DeleteTexture(textureName);
    // A frame buffer of another GL context goes with that context: deleted
    // here, its name would remove one of the current context's own.
    if (FramebufferUsableHere()) context->DeleteFramebuffer(framebufferName);
  }
  context = nullptr;
  textureName = 0;
  framebufferName = 0;
  framebufferContext = nullptr;
  owned = false;
}

bool BvCmpntGfxTexture::FramebufferUsableHere() const {
  return framebufferName != 0 && framebufferContext == bvgl::GlContext::Current();
}

void BvCmpntGfxTexture::MakeFramebuffer() {
  framebufferName = context->CreateFramebuffer(textureName);
  framebufferContext = bvgl::GlContext::Current();
}

// Names the GL objects of `from`, releasing this record's own first when they
// differ; `takesOwnership` tells whether this record now releases them.
void BvCmpntGfxTexture::TakeNames(const BvCmpntGfxTexture& from, bool takesOwnership) {
  if (textureName != from.textureName) Release();
  context = from.context;
  textureName = from.textureName;
  framebufferName = from.framebufferName;
  framebufferContext = from.framebufferContext;
  textureWidth = from.textureWidth;
  textureHeight = from.textureHeight;
  imageWidth = from.imageWidth;
  imageHeight = from.imageHeight;
  owned = takesOwnership;
}

void BvCmpntGfxTexture::Assign(const BvCmpntGfxTexture& other) { TakeNames(other, false); }

void BvCmpntGfxTexture::Adopt(const BvCmpntGfxTexture& other) { TakeNames(other, true); }

bool BvCmpntGfxTexture::UploadRgba(GfxContext& gc, int pw, int ph, const uint32_t* pixels, bool repeat,
                                   bool linearMagnify) {
  textureName = gc.CreateTexture(repeat, linearMagnify);
  if (textureName == 0) return false;
  context = &gc;
  owned = true;
  if (gc.TexImage2D(textureName, pw, ph, pixels, GL_RGBA, GL_RGBA8) != 0) {
    gc.TexImage2D(textureName, pw, ph, pixels, GL_RGBA, GL_RGBA4);
  }
  MakeFramebuffer();
  return true;
}

bool BvCmpntGfxTexture::CreateFilled(GfxContext& gc, int width, int height, uint32_t colour, bool grey) {
  Release();
  if (!SideFits(width) || !SideFits(height)) return false;
  const int pw = PowerOfTwo(width), ph = PowerOfTwo(height);
  textureWidth = pw;
  textureHeight = ph;
  imageWidth = width;
  imageHeight = height;
  uint32_t fill = colour;
  if (grey) {
    const double level =
        0.299 * (colour & 0xFF) + 0.587 * ((colour >> 8) & 0xFF) + 0.114 * ((colour >> 16) & 0xFF);
    const uint32_t l = static_cast<uint32_t>(level);
    fill = l | (l << 8) | (l << 16) | 0xFF000000u;
  }
  const std::vector<uint32_t> pixels(static_cast<size_t>(pw) * static_cast<size_t>(ph), fill);
  const bool made = UploadRgba(gc, pw, ph, pixels.data(), false, false);
  greyed = grey;
  return made;
}

bool BvCmpntGfxTexture::CreateFromPixels(GfxContext& gc, int width, int height, const uint32_t* source) {
  Release();
  if (!SideFits(width) || !SideFits(height) || source == nullptr) return false;
  const int pw = PowerOfTwo(width), ph = PowerOfTwo(height);
  textureWidth = imageWidth = pw;
  textureHeight = imageHeight = ph;
  greyed = false;
  if (pw == width && ph == height) return UploadRgba(gc, pw, ph, source, true, true);

  // Bilinear resampling in unsigned integers: each byte of the four
  // neighbours weighted by the distances in 1/pw and 1/ph steps.
  std::vector<uint32_t> pixels(static_cast<size_t>(pw) * static_cast<size_t>(ph));
  const uint64_t area = static_cast<uint64_t>(pw) * static_cast<uint64_t>(ph);
  for (int y = 0; y < ph; ++y) {
    const uint64_t Y = static_cast<uint64_t>(y) * static_cast<uint64_t>(height);
    const int sy = static_cast<int>(Y / static_cast<uint64_t>(ph));
    const uint64_t fy = Y % static_cast<uint64_t>(ph);
    const int sy1 = sy + 1 < height ? sy + 1 : sy;
    const uint32_t* row0 = source + static_cast<size_t>(sy) * static_cast<size_t>(width);
    const uint32_t* row1 = source + static_cast<size_t>(sy1) * static_cast<size_t>(width);
    for (int x = 0; x < pw; ++x) {
      const uint64_t X = static_cast<uint64_t>(x) * static_cast<uint64_t>(width);
      const int sx = static_cast<int>(X / static_cast<uint64_t>(pw));
      const uint64_t fx = X % static_cast<uint64_t>(pw);
      const int sx1 = sx + 1 < width ? sx + 1 : sx;
      const uint64_t w00 = (pw - fx) * (ph - fy), w10 = fx * (ph - fy), w01 = (pw - fx) * fy, w11 = fx * fy;
      const uint32_t p00 = row0[sx], p10 = row0[sx1], p01 = row1[sx], p11 = row1[sx1];
      uint32_t out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint64_t value = w00 * ((p00 >> shift) & 0xFF) + w10 * ((p10 >> shift) & 0xFF) +
                               w01 * ((p01 >> shift) & 0xFF) + w11 * ((p11 >> shift) & 0xFF);
        out |= static_cast<uint32_t>(value / area) << shift;
      }
      pixels[static_cast<size_t>(y) * static_cast<size_t>(pw) + static_cast<size_t>(x)] = out;
    }
  }
  return UploadRgba(gc, pw, ph, pixels.data(), true, true);
}

bool BvCmpntGfxTexture::SetImage(GfxContext& gc, const bvgfx::CImage& image, bool repeat) {
  Release();
  if (image.IsNull() || !SideFits(image.GetWidth()) || !SideFits(image.GetHeight())) return false;
  textureName = gc.CreateTexture(repeat, true);
  if (textureName == 0) return false;
  context = &gc;
  owned = true;
  const int pw = PowerOfTwo(image.GetWidth()), ph = PowerOfTwo(image.GetHeight());
  textureWidth = pw;
  textureHeight = ph;
  imageWidth = image.GetWidth();
  imageHeight = image.GetHeight();
  greyed = false;
  int failed;
  if (image.GetWidth() == pw && image.GetHeight() == ph && image.GetBPP() == 32 && image.IsTopDown()) {
    failed = gc.TexImage2D(textureName, pw, ph, image.GetBits(), GL_BGRA, GL_RGBA8);
  } else {
    const std::vector<uint32_t> pixels = StretchUpsideDown(image, pw, ph);
    failed = gc.TexImage2D(textureName, pw, ph, pixels.data(), GL_BGRA, GL_RGBA8);
  }
  if (failed != 0) {
    // A texture name without an image would draw as nothing at all.
    Release();
    return false;
  }
  MakeFramebuffer();
  return true;
}

// --- BvMeshImage ---

namespace {

// The bytes of pixels all mesh images hold, and their budget.
std::atomic<uint64_t> g_heldBytes{0};
std::atomic<uint64_t> g_heldLimit{BvMeshImage::kMaxHeldBytes};

// Takes `bytes` into what the images hold, within the budget when asked.
bool Hold(uint64_t bytes, bool withinBudget) {
  const uint64_t limit = g_heldLimit.load(std::memory_order_relaxed);
  uint64_t held = g_heldBytes.load(std::memory_order_relaxed);
  do {
    if (withinBudget && (bytes > limit || held > limit - bytes)) return false;
  } while (!g_heldBytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

}  // namespace

uint64_t BvMeshImage::HeldBytes() { return g_heldBytes.load(std::memory_order_relaxed); }

uint64_t BvMeshImage::SetHeldLimit(uint64_t bytes) { return g_heldLimit.exchange(bytes); }

void BvMeshImage::FreePixels() {
  if (bits.empty()) return;
  g_heldBytes.fetch_sub(uint64_t(bits.size()) * 4, std::memory_order_relaxed);
  std::vector<uint32_t>().swap(bits);
}

bool BvMeshImage::AllocatePixels(int w, int h, bool withinBudget) {
  FreePixels();
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (!Hold(uint64_t(count) * 4, withinBudget)) return false;
  try {
    bits.assign(count, 0);
  } catch (...) {
    g_heldBytes.fetch_sub(uint64_t(count) * 4, std::memory_order_relaxed);
    throw;
  }
  return true;
}

BvMeshImage::BvMeshImage(BvMeshImage&& other) noexcept
    : bits(std::move(other.bits)), width(std::exchange(other.width, 0)), height(std::exchange(other.height, 0)) {
  other.bits.clear();
}

BvMeshImage& BvMeshImage::operator=(BvMeshImage&& other) noexcept {
  if (this == &other) return *this;
  FreePixels();
  bits = std::move(other.bits);
  other.bits.clear();
  width = std::exchange(other.width, 0);
  height = std::exchange(other.height, 0);
  return *this;
}

BvMeshImage& BvMeshImage::operator=(const BvMeshImage& other) {
  if (this == &other) return *this;
  FreePixels();
  width = height = 0;
  if (other.width > 0 && other.height > 0 && !other.bits.empty()) {
    AllocatePixels(other.width, other.height, false);
    std::copy(other.bits.begin(), other.bits.end(), bits.begin());
    width = other.width;
    height = other.height;
  }
  return *this;
}

void BvMeshImage::Create(int w, int h) {
  FreePixels();
  width = w;
  height = h;
  if (w > 0 && h > 0) AllocatePixels(w, h, false);
}

namespace {

// Bytes a raw-deflate stream can give for each of its bytes at most (a
// match of 258 bytes in two bits).
constexpr uint64_t kMaxInflateRatio = 1032;
// Pixels of more than this many bytes, and more than kCheckRatio times
// their compressed data, are allocated only once the stream is known to
// fill them: refusing an image that announces more than it holds costs
// about the size of its data.
constexpr size_t kCheckFrom = size_t{1} << 20;
constexpr size_t kCheckRatio = 16;

// Raw-inflates the stream into out[0..size), or when `out` is null into
// room that keeps nothing; the bytes it gave, at most `size` (fewer when it
// ends early, is cut short or breaks off in corrupt data).
size_t InflateStream(const BvByteBuffer& packed, uint8_t* out, size_t size) {
  if (size == 0 || packed.Empty()) return 0;
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return 0;
  uint8_t scratch[16384];
  const uint8_t* in = packed.Data();
  size_t inLeft = packed.Size();
  size_t outDone = 0;
  for (;;) {
    if (zs.avail_in == 0 && inLeft != 0) {
      const uInt piece = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = piece;
      in += piece;
      inLeft -= piece;
    }
    const uInt room = static_cast<uInt>(std::min<size_t>(size - outDone, out ? 1u << 30 : sizeof scratch));
    zs.next_out = out ? out + outDone : scratch;
    zs.avail_out = room;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    outDone += room - zs.avail_out;
    if (rc != Z_OK || outDone == size) break;
  }
  inflateEnd(&zs);
  return outDone;
}

// Whether the stream fills out[0..size) (bytes beyond are left).
bool InflateInto(const BvByteBuffer& packed, uint8_t* out, size_t size) {
  // A whole stream that fits (what a stored image holds) inflates at once;
  // any other is streamed for the bytes it does give.
  size_t produced = 0;
  if (BvInflateWhole(packed.Data(), packed.Size(), out, size, &produced) == BvInflateStatus::kDone)
    return produced == size;
  return InflateStream(packed, out, size) == size;
}

}  // namespace

bool BvMeshImage::ReadPixels(const CBvArchiveValue& pix, bool zip, uint32_t x, uint32_t y) {
  const size_t size = size_t{x} * y * 4;
  if (!zip) {
    // Six bits of data per character of the text.
    if ((pix.TextLength() * 6 + 7) / 8 < size || !AllocatePixels(int(x), int(y), true)) return false;
    if (pix.DecodeBytes(reinterpret_cast<uint8_t*>(bits.data()), size) == size) return true;
    FreePixels();
    return false;
  }
  const BvByteBuffer packed = pix.ToBytes();
  if (packed.Size() * kMaxInflateRatio < size) return false;
  if (size > kCheckFrom && size / kCheckRatio > packed.Size() && InflateStream(packed, nullptr, size) < size)
    return false;
  if (!AllocatePixels(int(x), int(y), true)) return false;
  if (InflateInto(packed, reinterpret_cast<uint8_t*>(bits.data()), size)) return true;
  FreePixels();
  return false;
}

void BvMeshImage::Serialize(CBvArchive& archive) {
  if (!archive.IsLoading()) {
    archive.WriteAttribute("x", static_cast<unsigned>(width));
    archive.WriteAttribute("y", static_cast<unsigned>(height));
    archive.WriteAttribute("bpp", 32);
    const size_t size = bits.size() * 4;
    if (size <= kRawLimit) {
      archive.WriteBinaryAttribute("pix", bits.data(), size);
    } else {
      BvByteBuffer packed;
      packed.Deflate(bits.data(), size);
      archive.WriteAttribute("zip", 1);
      archive.WriteBinaryAttribute("pix", packed);
    }
    return;
  }

  FreePixels();
  width = height = 0;
  const uint32_t x = archive.ReadAttribute("x").ToUnsigned();
  const uint32_t y = archive.ReadAttribute("y").ToUnsigned();
  const int bpp = archive.ReadAttribute("bpp").ToInt();
  if (x > static_cast<uint32_t>(kMaxSide) || y > static_cast<uint32_t>(kMaxSide)) return;
  if (x == 0 || y == 0) {
    // No pixels to hold.
    width = static_cast<int>(x);
    height = static_cast<int>(y);
    return;
  }
  if (bpp != 32) return;
  const bool zip = archive.ReadAttribute("zip", "0").ToUnsigned() != 0;
  if (!ReadPixels(archive.ReadAttribute("pix"), zip, x, y)) return;
  width = static_cast<int>(x);
  height = static_cast<int>(y);
}

void BvMeshImage::FromImage(const bvgfx::CImage& image) {
  Create(image.GetWidth(), image.GetHeight());
  if (bits.empty()) return;
  std::vector<uint32_t> bgra;
  if (image.GetBPP() == 32) {
    // Rows in memory order from the lowest address.
    const int pitch = image.GetPitch();
    const uint8_t* lowest = image.GetBits();
    if (pitch < 0) lowest += static_cast<ptrdiff_t>(pitch) * (height - 1);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    bgra.resize(bits.size());
    for (int y = 0; y < height; ++y) {
      std::memcpy(bgra.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                  lowest + static_cast<size_t>(y) * static_cast<size_t>(pitch < 0 ? -pitch : pitch),
                  rowBytes);
    }
  } else {
    bgra = StretchUpsideDown(image, width, height);
  }
  for (size_t i = 0; i < bits.size(); ++i) {
    const uint32_t p = bgra[i];
    bits[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16);
  }
}
