// Writes the image fixtures of this folder with libpng and libjpeg:
//   g++ -std=c++20 make_images.cpp -lpng -ljpeg -o /tmp/make_images && /tmp/make_images
// (run in this folder). Every pixel follows Pattern below, so that the
// tests can compute what each image must decode to.
// jpeglib.h needs FILE and size_t declared before it.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// Red, green, blue, alpha of pixel (x, y).
void Pattern(int x, int y, unsigned char out[4]) {
  // The casts keep the low 8 bits. In the 5 x 4 images nothing wraps: red runs from 0 to 160,
  // green from 0 to 180, blue from 200 down to 160 and alpha from 255 down to 105. The palette
  // goes on to column 15, where 600 becomes 88.
  out[0] = static_cast<unsigned char>(x * 40);
  out[1] = static_cast<unsigned char>(y * 60);
  out[2] = static_cast<unsigned char>(200 - x * 10);
  out[3] = static_cast<unsigned char>(255 - y * 50);
}

// The red channel serves as the grey level, so it depends on x alone and the rows of a grey image
// are alike.
unsigned char Grey(int x, int y) {
  unsigned char p[4];
  Pattern(x, y, p);
  return p[0];
}

struct Png {
  const char* name;
  int colourType;
  int depth;
  bool interlaced;
  bool transparentColour;  // a tRNS chunk
};

// Packs one row as PNG stores it: 16-bit samples with the high byte first, smaller ones from the
// top bit down. Samples 0, 3, 7, 11, 15 at 4 bits give the bytes 03 7B F0. A sample must fit in
// depth bits, or it would spill into its neighbour.
std::vector<unsigned char> PackBits(const std::vector<unsigned>& samples, int depth) {
  std::vector<unsigned char> row;
  if (depth == 16) {
    for (unsigned s : samples) {
      row.push_back(static_cast<unsigned char>(s >> 8));
      row.push_back(static_cast<unsigned char>(s & 0xFF));
    }
    return row;
  }
  int used = 0;
  unsigned char byte = 0;
  for (unsigned s : samples) {
    byte = static_cast<unsigned char>(byte | (s << (8 - depth - used)));
    used += depth;
    // Depths of 1, 2, 4 and 8 divide a byte evenly, so used lands exactly on 8 and no sample is
    // split.
    if (used == 8) {
      row.push_back(byte);
      byte = 0;
      used = 0;
    }
  }
  // A row ends on a whole byte, and the unused low bits stay 0.
  if (used != 0) row.push_back(byte);
  return row;
}

void WritePng(const Png& look, int width, int height) {
  FILE* file = std::fopen(look.name, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, look.depth, look.colourType,
               look.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (look.colourType == PNG_COLOR_TYPE_PALETTE) {
    // Entry i is the grey level of the pattern's column i.
    png_color palette[16];
    png_byte alpha[16];
    for (int i = 0; i < 16; ++i) {
      palette[i].red = palette[i].green = palette[i].blue = Grey(i, 0);
      // Goes from 255 down to 30 for entry 15, so no entry is fully transparent.
      alpha[i] = static_cast<png_byte>(255 - i * 15);
    }
    png_set_PLTE(png, info, palette, 16);
    // For a palette, tRNS holds one alpha per entry. For the RGB case below it holds a single
    // colour instead, hence the different arguments.
    if (look.transparentColour) png_set_tRNS(png, info, alpha, 16, nullptr);
  } else if (look.transparentColour) {
    // The colour of pixel (1, 0): red 40, green 0, blue 200 - 10 = 190. No other pixel of the 5 x
    // 4 image has it, so exactly one turns transparent.
    png_color_16 key{};
    key.red = Grey(1, 0);
    key.green = 0;
    key.blue = 190;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the header chunks, so the palette and transparency have to be set before it.
  png_write_info(png, info);
  // Returns 7 for Adam7 and 1 otherwise. libpng picks the pixels of a pass itself but has to be
  // given all rows in each pass, which is why they are built first and kept.
  const int passes = png_set_interlace_handling(png);
  const unsigned top = (1u << look.depth) - 1;
  std::vector<std::vector<unsigned char>> rows;
  for (int y = 0; y < height; ++y) {
    std::vector<unsigned> samples;
    for (int x = 0; x < width; ++x) {
      unsigned char p[4];
      Pattern(x, y, p);
      // 16 bits: v * 257; below 8 bits: v * top / 160 at most top, so that
      // the columns 0..4 of 1 and 4 bits still differ.
      auto scale = [&](unsigned char v) {
        // 160 becomes 41120, or A0A0, at 16 bits. At 4 bits the greys 0, 40, 80, 120, 160 become
        // 0, 3, 7, 11, 15, and at 1 bit only 160 reaches 1.
        return look.depth == 16 ? v * 257u : look.depth == 8 ? v : std::min(v * top / 160, top);
      };
      switch (look.colourType) {
        case PNG_COLOR_TYPE_GRAY: samples.push_back(scale(p[0])); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: samples.insert(samples.end(), {scale(p[0]), scale(p[3])}); break;
        case PNG_COLOR_TYPE_RGB:
          samples.insert(samples.end(), {scale(p[0]), scale(p[1]), scale(p[2])});
          break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
          samples.insert(samples.end(), {scale(p[0]), scale(p[1]), scale(p[2]), scale(p[3])});
          break;
        // The sample is an index into the palette and is not scaled.
        case PNG_COLOR_TYPE_PALETTE: samples.push_back(static_cast<unsigned>(x % 16)); break;
      }
    }
    rows.push_back(PackBits(samples, look.depth));
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (auto& row : rows) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void WriteJpeg(const char* name, int width, int height, bool grey, bool progressive) {
  FILE* file = std::fopen(name, "wb");
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = width;
  info.image_height = height;
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // Picks its settings from in_color_space, so that comes before it. Quality, sampling and
  // progression come after it, or they would be overwritten.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 98, TRUE);
  if (!grey) {
    // No chroma subsampling, so that every pixel keeps its colour.
    for (int i = 0; i < 3; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // Sized for three components. A grey image uses the first third.
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own.
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      // Blocks of one colour, as JPEG keeps them best.
      unsigned char p[4];
      // JPEG codes squares of 8 x 8 pixels, so at 32 x 16 the image is 4 x 2 squares, each of a
      // single colour.
      Pattern(x / 8, y / 8, p);
      if (grey) {
        row[x] = p[0];
      } else {
        std::memcpy(&row[x * 3], p, 3);
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

std::vector<unsigned char> ReadAll(const char* name) {
  std::vector<unsigned char> bytes;
  FILE* file = std::fopen(name, "rb");
  // An int, so that EOF stays distinct from the byte 0xFF, which image data may contain.
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(file);
  return bytes;
}

void WriteAll(const char* name, const std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(name, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

int main() {
  const Png pngs[] = {
      {"grey1.png", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"grey4.png", PNG_COLOR_TYPE_GRAY, 4, false, false},
      {"grey8.png", PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"grey16.png", PNG_COLOR_TYPE_GRAY, 16, false, false},
      {"greyalpha8.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"rgb8.png", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"rgb16.png", PNG_COLOR_TYPE_RGB, 16, false, false},
      {"rgbkey8.png", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"rgba8.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
      {"rgba16.png", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
      {"palette4.png", PNG_COLOR_TYPE_PALETTE, 4, false, false},
      {"palettealpha8.png", PNG_COLOR_TYPE_PALETTE, 8, false, true},
      {"rgb8interlaced.png", PNG_COLOR_TYPE_RGB, 8, true, false},
      {"rgba8interlaced.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
  };
  // The plain images come first, because the damaged ones below are made from rgb8.png and
  // blocks.jpg.
  for (const Png& png : pngs) WritePng(png, 5, 4);
  WriteJpeg("blocks.jpg", 32, 16, false, false);
  WriteJpeg("blocksprogressive.jpg", 32, 16, false, true);
  WriteJpeg("blocksgrey.jpg", 32, 16, true, false);

  // Truncated copies: cut in the middle of the image data.
  std::vector<unsigned char> png = ReadAll("rgb8.png");
  // The last 30 bytes are the 12 of the closing IEND chunk, the 4 of the IDAT checksum and 14 of
  // compressed data.
  png.resize(png.size() - 30);
  WriteAll("rgb8truncated.png", png);
  std::vector<unsigned char> jpeg = ReadAll("blocks.jpg");
  jpeg.resize(jpeg.size() / 2);
  WriteAll("blockstruncated.jpg", jpeg);
  // A PNG whose header announces 40000 x 40000 pixels, followed by a few
  // bytes of image data.
  {
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    FILE* file = std::fopen("huge.png", "wb");
    png_init_io(p, file);
    // At 3 bytes a pixel this announces 4.8 billion bytes, more than 32 bits can count.
    png_set_IHDR(p, info, 40000, 40000, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    const png_byte data[8] = {0x78, 0x9C, 1, 2, 3, 4, 5, 6};
    // png_write_chunk adds the length and checksum itself, so the chunks are well formed although
    // the image is not. png_write_end would not do here: it raises an error when libpng has
    // written no image rows.
    png_write_chunk(p, reinterpret_cast<png_const_bytep>("IDAT"), data, sizeof data);
    png_write_chunk(p, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&p, &info);
    std::fclose(file);
  }
  // A JPEG whose frame header announces 60000 x 60000 pixels.
  {
    std::vector<unsigned char> huge = ReadAll("blocks.jpg");
    for (size_t i = 0; i + 8 < huge.size(); ++i) {
      // FF C0 starts the baseline frame header. Two bytes of length and one of precision follow,
      // then the height at i + 5 and the width at i + 7, high byte first. EA60 is 60000. The loop
      // bound keeps i + 8 inside the file.
      if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
        huge[i + 5] = 0xEA;
        huge[i + 6] = 0x60;
        huge[i + 7] = 0xEA;
        huge[i + 8] = 0x60;
        break;
      }
    }
    WriteAll("huge.jpg", huge);
  }
  return 0;
}
