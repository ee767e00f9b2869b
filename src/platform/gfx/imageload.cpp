#include "platform/gfx/imageload.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace bvgfx {

namespace {

CImage Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return CImage();
}

bool IsPng(const unsigned char* bytes, std::size_t size) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

bool IsJpeg(const unsigned char* bytes, std::size_t size) {
  return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// --- PNG: before the bitmap of a large image is made, the file's image
// data are inflated once without being kept, to see that they hold every
// row: a file that announces a large image with little data is refused at
// about the cost of its size, not of the image's. (libpng's reader wants
// the whole bitmap first, and fails only once it has run out of data.)

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The bytes the rows of the image data inflate to: each row of each pass
// (all seven of an interlaced image) is a filter byte and its pixels.
uint64_t ImageDataBytes(uint64_t width, uint64_t height, unsigned depth, unsigned colourType, bool interlaced) {
  unsigned channels = 1;
  switch (colourType) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
  }
  const uint64_t bits = uint64_t(channels) * depth;
  auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
  if (!interlaced) return rows(width, height);
  static const unsigned kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
  static const unsigned kStartY[7] = {0, 0, 4, 0, 2, 0, 1}, kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const uint64_t w = width > kStartX[pass] ? (width - kStartX[pass] + kStepX[pass] - 1) / kStepX[pass] : 0;
    const uint64_t h = height > kStartY[pass] ? (height - kStartY[pass] + kStepY[pass] - 1) / kStepY[pass] : 0;
    total += rows(w, h);
  }
  return total;
}

enum class DataCheck { kHolds, kShort, kDamaged };

// Whether the IDAT chunks of the file inflate to `needed` bytes at least.
// Lenient where libpng is strict (chunk checksums, the order of chunks, a
// last chunk cut short): what it refuses, libpng's reader refuses too.
DataCheck CheckImageData(const unsigned char* bytes, std::size_t size, uint64_t needed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return DataCheck::kHolds;  // left to libpng
  unsigned char scratch[16384];
  uint64_t produced = 0;
  bool stop = false;
  DataCheck result = DataCheck::kShort;
  for (std::size_t at = 8; !stop && produced < needed && size - at >= 8;) {
    const std::size_t dataAt = at + 8;
    const std::size_t length = std::min<std::size_t>(BigEndian32(bytes + at), size - dataAt);
    const unsigned char* type = bytes + at + 4;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      z.next_in = const_cast<unsigned char*>(bytes + dataAt);
      z.avail_in = static_cast<uInt>(length);
      while (z.avail_in > 0 && produced < needed) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        const int status = inflate(&z, Z_NO_FLUSH);
        produced += sizeof scratch - z.avail_out;
        if (status == Z_STREAM_END) {
          stop = true;
          break;
        }
        if (status != Z_OK) {
          stop = true;
          if (produced < needed) result = DataCheck::kDamaged;
          break;
        }
      }
    }
    at = dataAt + length + std::min<std::size_t>(4, size - dataAt - length);
  }
  inflateEnd(&z);
  return produced >= needed ? DataCheck::kHolds : result;
}

// The bitmap of a larger image than this, and more than kPngCheckRatio
// times the file's size, is made only once the image data are known to
// fill it.
constexpr std::size_t kPngCheckFrom = std::size_t{1} << 20;
constexpr std::size_t kPngCheckRatio = 16;

// --- PNG: libpng's simplified reader, which converts every colour type,
// bit depth and interlacing to the layout asked for and reports errors
// through its control block (its own error handling stays inside libpng).

CImage LoadPng(const unsigned char* bytes, std::size_t size, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes, size) == 0) {
    std::string why = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return Fail(error, why);
  }
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // 16-bit samples without gamma information are taken as the 8-bit ones
  // are (sRGB), so that they scale down to the same bytes.
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  CImage image;
  // The bitmap's rows are whole 32-bit words.
  const std::size_t imageBytes =
      (std::size_t(png.width) * (alpha ? 32 : 24) + 31) / 32 * 4 * std::size_t(png.height);
  // (The header's fields, which libpng has read and checked: the first
  // chunk is IHDR.)
  if (png.width <= static_cast<png_uint_32>(CImage::kMaxSide) &&
      png.height <= static_cast<png_uint_32>(CImage::kMaxSide) && imageBytes <= CImage::kMaxBytes &&
      imageBytes > kPngCheckFrom && imageBytes / kPngCheckRatio > size && size >= 29 &&
      std::memcmp(bytes + 12, "IHDR", 4) == 0) {
    const uint64_t needed = ImageDataBytes(png.width, png.height, bytes[24], bytes[25], bytes[28] != 0);
    const DataCheck check = CheckImageData(bytes, size, needed);
    if (check != DataCheck::kHolds) {
      png_image_free(&png);
      return Fail(error, check == DataCheck::kShort ? "PNG: the image data are incomplete"
                                                    : "PNG: the image data are damaged");
    }
  }
  if (!image.Create(static_cast<int>(png.width), -static_cast<int>(png.height), alpha ? 32 : 24)) {
    png_image_free(&png);
    return Fail(error, "PNG: the image is too large (" + std::to_string(png.width) + " x " +
                           std::to_string(png.height) + ")");
  }
  if (png_image_finish_read(&png, nullptr, image.GetBits(), image.GetPitch(), nullptr) == 0) {
    std::string why = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return Fail(error, why);
  }
  png_image_free(&png);
  image.SetHasAlphaChannel(alpha);
  return image;
}

// --- JPEG: libjpeg reports errors through a hook that must not return. It
// jumps back to Guarded, past libjpeg's frames and the step's lambda only;
// neither owns anything, and everything that does (the bitmap, the row
// buffer) lives in LoadJpeg's frame, which the jump never leaves.

// Progressive files can hold any number of scans, each a pass over the
// whole image: more than this many is taken for hostile data.
constexpr int kMaxScans = 500;
// What libjpeg may allocate besides the bitmap (coefficient buffers of
// progressive files among it).
constexpr long kMaxJpegMemory = 512L << 20;

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is ours
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpOut(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  std::longjmp(errors->jump, 1);
}

[[noreturn]] void ErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->manager.format_message(info, errors->message);
  JumpOut(info);
}

// Warnings (level -1) report corrupt or missing data, which libjpeg would
// paper over with grey: they end the decoding as errors do. Trace messages
// are dropped.
void EmitMessage(j_common_ptr info, int level) {
  if (level < 0) ErrorExit(info);
}

void Progress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxScans) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
    JumpOut(info);
  }
}

// Runs one step of libjpeg work; false when libjpeg reported an error.
template <typename Step>
bool Guarded(JpegErrors& errors, const Step& step) {
  if (setjmp(errors.jump) != 0) return false;
  step();
  return true;
}

CImage LoadJpeg(const unsigned char* bytes, std::size_t size, std::string* error) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegErrors errors;
  std::memset(&errors, 0, sizeof errors);
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = ErrorExit;
  errors.manager.emit_message = EmitMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = Progress;

  CImage image;
  std::vector<JSAMPLE> cmykRow;
  auto failed = [&] {
    jpeg_destroy_decompress(&info);
    return Fail(error, std::string("JPEG: ") + errors.message);
  };

  const bool headerRead = Guarded(errors, [&] {
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMaxJpegMemory;
    info.progress = &progress;
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
  });
  if (!headerRead) return failed();

  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // Adobe's CMYK files store the inks inverted.
  const bool inverted = cmyk && info.saw_Adobe_marker;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  const std::size_t rowBytes = (static_cast<std::size_t>(info.image_width) * 3 + 3) / 4 * 4;
  if (info.image_width > static_cast<JDIMENSION>(CImage::kMaxSide) ||
      info.image_height > static_cast<JDIMENSION>(CImage::kMaxSide) ||
      rowBytes * info.image_height > CImage::kMaxBytes) {
    std::snprintf(errors.message, sizeof errors.message, "the image is too large (%u x %u)", info.image_width,
                  info.image_height);
    return failed();
  }
  // libjpeg sets itself up first (a progressive file is read whole here), so
  // that data too short or too big for its buffers fail before the bitmap
  // is made.
  if (!Guarded(errors, [&] { jpeg_start_decompress(&info); })) return failed();
  if (!image.Create(static_cast<int>(info.image_width), -static_cast<int>(info.image_height), 24)) {
    std::snprintf(errors.message, sizeof errors.message, "no memory for the image");
    return failed();
  }
  if (cmyk) cmykRow.resize(static_cast<std::size_t>(info.image_width) * 4);

  const bool decoded = Guarded(errors, [&] {
    while (info.output_scanline < info.output_height) {
      uint8_t* out = image.GetPixelAddress(0, static_cast<int>(info.output_scanline));
      JSAMPROW row = cmyk ? cmykRow.data() : out;
      if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
      if (!cmyk) continue;
      for (JDIMENSION x = 0; x < info.output_width; ++x) {
        const unsigned c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
        auto ink = [&](unsigned v) {
          return static_cast<uint8_t>(inverted ? v * k / 255 : (255 - v) * (255 - k) / 255);
        };
        out[3 * x] = ink(y);
        out[3 * x + 1] = ink(m);
        out[3 * x + 2] = ink(c);
      }
    }
    jpeg_finish_decompress(&info);
  });
  if (!decoded) return failed();
  if (info.output_scanline != info.output_height || info.output_components != (cmyk ? 4 : 3)) {
    std::snprintf(errors.message, sizeof errors.message, "the image data are incomplete");
    return failed();
  }
  jpeg_destroy_decompress(&info);
  return image;
}

}  // namespace

CImage LoadImage(const void* bytes, std::size_t size, std::string* error) {
  const auto* data = static_cast<const unsigned char*>(bytes);
  if (data == nullptr || size == 0) return Fail(error, "the image file is empty");
  if (IsPng(data, size)) return LoadPng(data, size, error);
  if (IsJpeg(data, size)) return LoadJpeg(data, size, error);
  return Fail(error, "the file is neither a PNG nor a JPEG image");
}

}  // namespace bvgfx
