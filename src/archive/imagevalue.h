// Images stored as binary archive attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An image as stored in a binary attribute: a 16-byte header (width, height,
// bits per pixel, bytes per row; little-endian 32-bit) and the rows, top row
// first.
struct BvImageView {
  const uint8_t* bits = nullptr;  // first row in memory
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int pitch = 0;  // signed distance between rows in memory
};

struct BvImageData {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int rowBytes = 0;             // bytes per row of `pixels`
  std::vector<uint8_t> pixels;  // top-down rows
};

// The stored value of an image.
std::string EncodeImageValue(const BvImageView& image);
// Rebuilds the image from a decoded value, with the reader's limits.
BvImageData DecodeImageValue(const uint8_t* data, size_t size);
