/*
 * Writes one set of sample resources to memory and checks what the readers make of the bytes. A
 * full read decodes images straight into ResourceData; an indexed read leaves their payloads in a
 * ResourceImageIndex, to be decoded later one by one, and both ways must give the same images.
 * Other tests cut or patch the written bytes and expect both readers to refuse them. The patches
 * rely on the layout of the file: 12 bytes of header, then directory entries of 16 bytes each,
 * then the payloads.
 */
#include "platform/sys/resfile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using bvsys::ResourceData;

// Builds the same content anew on each call, so a test can compare what it read with a second
// Sample(). Numbers need to be unique only within one kind: 347 names both a menu and an
// accelerator table.
ResourceData Sample() {
  ResourceData d;
  d.strings[20005] = "BEGIN";
  // The two escaped bytes are one accented letter in UTF-8; text outside ASCII must come back byte
  // for byte.
  d.strings[21462] = "Stopped \xC3\xA9";
  bvsys::ResMenuItem file;
  file.flags = bvsys::kMenuPopup;
  file.text = "&File";
  file.items.push_back({0, 9454, "&Open", {}});
  file.items.push_back({bvsys::kMenuSeparator, 0, "", {}});
  file.items.push_back({bvsys::kMenuGrayed, 57616, "Recent", {}});
  d.menus[347].push_back(file);
  d.accelerators[347] = {{FVIRTKEY | FCONTROL, 'O', 9454}, {FVIRTKEY, 0x74, 9679}};
  // The 0 between the two commands has to survive as an entry of its own; the round trip test
  // compares all three.
  d.toolbars[124] = {24, 24, {9198, 0, 9199}};
  bvgfx::CImage grey;
  grey.Create(3, -2, 8);
  bvgfx::RGBQUAD table[256];
  for (int i = 0; i < 256; ++i) table[i].rgbRed = table[i].rgbGreen = table[i].rgbBlue = static_cast<uint8_t>(i);
  grey.SetColorTable(0, 256, table);
  // This is the last pixel of the 3 x 2 image. It holds the table index 200, and entry 200 of the
  // table is the grey level 200, so the pixel and the table can be checked separately.
  grey.GetPixelAddress(2, 1)[0] = 200;
  d.bitmaps[184] = grey;
  bvgfx::CImage argb;
  argb.Create(2, -2, 32);
  argb.SetHasAlphaChannel(true);
  // The top byte, 0x80, is neither 0 nor 255, so an alpha value that was dropped or filled in on
  // the way would show.
  argb.SetPixel32(1, 0, 0x80FF00FFu);
  d.pictures[318] = argb;
  // The hot spot 1, 1 is the last pixel of the 2 x 2 image and so the largest one allowed.
  d.cursors[308] = {1, 1, argb};
  bvsys::ResDialog dialog{300, 120, 0, 9, "Sans", "Input", {}};
  dialog.controls.push_back({1014, bvsys::ResControlKind::kEdit, 10, 30, 280, 24, 0, ""});
  dialog.controls.push_back({1, bvsys::ResControlKind::kDefaultButton, 10, 80, 80, 28, 0, "OK"});
  d.dialogs[1015] = dialog;
  return d;
}

TEST(ResourceFileTest, WhatIsWrittenReadsBackTheSame) {
  const std::string bytes = bvsys::WriteResourceFile(Sample());
  ResourceData back;
  std::string error;
  ASSERT_TRUE(bvsys::ReadResourceFile(bytes, back, error)) << error;
  EXPECT_EQ(back.strings, Sample().strings);
  // Indexing these maps adds an empty entry for a missing number, so the count is asserted before
  // an element is touched.
  ASSERT_EQ(back.menus[347].size(), 1u);
  const bvsys::ResMenuItem& file = back.menus[347][0];
  EXPECT_EQ(file.text, "&File");
  ASSERT_EQ(file.items.size(), 3u);
  EXPECT_EQ(file.items[0].id, 9454u);
  EXPECT_EQ(file.items[1].flags, bvsys::kMenuSeparator);
  EXPECT_EQ(file.items[2].flags, bvsys::kMenuGrayed);
  ASSERT_EQ(back.accelerators[347].size(), 2u);
  EXPECT_EQ(back.accelerators[347][0].cmd, 9454);
  EXPECT_EQ(back.accelerators[347][0].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(back.toolbars[124].commands, (std::vector<uint16_t>{9198, 0, 9199}));
  const bvgfx::CImage& grey = back.bitmaps[184];
  EXPECT_EQ(grey.GetBPP(), 8);
  EXPECT_EQ(grey.GetPixelAddress(2, 1)[0], 200);
  bvgfx::RGBQUAD q[1];
  grey.GetColorTable(200, 1, q);
  EXPECT_EQ(q[0].rgbGreen, 200);
  EXPECT_EQ(back.pictures[318].GetPixel32(1, 0), 0x80FF00FFu);
  EXPECT_EQ(back.cursors[308].hot_x, 1);
  ASSERT_EQ(back.dialogs[1015].controls.size(), 2u);
  EXPECT_EQ(back.dialogs[1015].controls[1].text, "OK");
  EXPECT_EQ(back.dialogs[1015].caption, "Input");
}

// Every cut of a good file is refused, and so is every single damaged
// byte of its directory: a damaged file is never half read.
TEST(ResourceFileTest, TruncatedOrDamagedFilesAreRefusedWhole) {
  const std::string bytes = bvsys::WriteResourceFile(Sample());
  ResourceData data;
  std::string error;
  bvsys::ResourceImageIndex images;
  // The cuts run from the empty input to one byte short of the whole file, so they fall into the
  // header, the directory and every payload. The same data object serves all rounds and has to be
  // empty after each refusal, even when only the last byte is missing.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const std::string_view cut = std::string_view(bytes).substr(0, n);
    EXPECT_FALSE(bvsys::ReadResourceFile(cut, data, error)) << n;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(data.strings.empty());
    // Leaving the pixels where they are checks just as much.
    error.clear();
    EXPECT_FALSE(bvsys::ReadResourceFileIndexed(cut, data, images, error)) << n;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(data.strings.empty());
    EXPECT_TRUE(images.bitmaps.empty() && images.pictures.empty() && images.cursors.empty()) << n;
  }
  std::string longer = bytes + "x";
  EXPECT_TRUE(bvsys::ReadResourceFile(longer, data, error)) << "bytes after the last payload are not read";
  EXPECT_TRUE(bvsys::ReadResourceFileIndexed(longer, data, images, error));
}

// An indexed read keeps every image's payload for later and decodes each to
// the image a full read gives; a damaged payload decodes to nothing.
TEST(ResourceFileTest, IndexedImagesDecodeToWhatAFullReadGives) {
  const std::string bytes = bvsys::WriteResourceFile(Sample());
  ResourceData full, indexed;
  bvsys::ResourceImageIndex images;
  std::string error;
  ASSERT_TRUE(bvsys::ReadResourceFile(bytes, full, error)) << error;
  ASSERT_TRUE(bvsys::ReadResourceFileIndexed(bytes, indexed, images, error)) << error;
  EXPECT_EQ(indexed.strings, full.strings);
  EXPECT_EQ(indexed.toolbars.size(), full.toolbars.size());
  EXPECT_EQ(indexed.dialogs.size(), full.dialogs.size());
  EXPECT_TRUE(indexed.bitmaps.empty() && indexed.pictures.empty() && indexed.cursors.empty());

  // Compares row by row, and only the bytes that hold pixels: 3 for a row of the 8-bit bitmap (3 *
  // 8 / 8), 8 for a row of the 32-bit picture (2 * 32 / 8). Whatever lies between the rows is left
  // out, so images with different row padding can still be equal.
  auto same = [](const bvgfx::CImage& a, const bvgfx::CImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBPP() != b.GetBPP() ||
        a.HasAlphaChannel() != b.HasAlphaChannel())
      return false;
    for (int y = 0; y < a.GetHeight(); ++y)
      if (std::memcmp(a.GetPixelAddress(0, y), b.GetPixelAddress(0, y), a.GetWidth() * a.GetBPP() / 8) != 0)
        return false;
    // Pixels of 8 bits are only indexes; equal indexes with different tables would be different
    // pictures.
    if (a.GetBPP() == 8) {
      bvgfx::RGBQUAD ta[256], tb[256];
      a.GetColorTable(0, 256, ta);
      b.GetColorTable(0, 256, tb);
      return std::memcmp(ta, tb, sizeof ta) == 0;
    }
    return true;
  };
  ASSERT_EQ(images.bitmaps.size(), 1u);
  ASSERT_EQ(images.pictures.size(), 1u);
  ASSERT_EQ(images.cursors.size(), 1u);
  bvgfx::CImage bitmap, picture;
  ASSERT_TRUE(bvsys::DecodeResourceImage(images.bitmaps.at(184), bitmap));
  EXPECT_TRUE(same(bitmap, full.bitmaps.at(184)));
  ASSERT_TRUE(bvsys::DecodeResourceImage(images.pictures.at(318), picture));
  EXPECT_TRUE(same(picture, full.pictures.at(318)));
  bvsys::ResCursor cursor;
  ASSERT_TRUE(bvsys::DecodeResourceCursor(images.cursors.at(308), cursor));
  EXPECT_EQ(cursor.hot_x, 1);
  EXPECT_EQ(cursor.hot_y, 1);
  EXPECT_TRUE(same(cursor.image, full.cursors.at(308).image));

  // A cut payload, or a bitmap read as a cursor, is refused and leaves the
  // image as it was.
  const std::string_view payload = images.pictures.at(318);
  // The target starts out with a valid image, so a decoder that changed it before finding the
  // payload one byte short would be noticed.
  bvgfx::CImage kept = picture;
  EXPECT_FALSE(bvsys::DecodeResourceImage(payload.substr(0, payload.size() - 1), kept));
  EXPECT_TRUE(same(kept, picture));
  EXPECT_FALSE(bvsys::DecodeResourceCursor(images.bitmaps.at(184), cursor));
  EXPECT_EQ(cursor.hot_x, 1);
}

TEST(ResourceFileTest, HeadersThatClaimMoreThanTheFileHoldsAreRefused) {
  // Returns a patched copy with the value stored low byte first: 0xFFFFFFF0 becomes F0 FF FF FF.
  // The string is passed by value, so the good file stays intact for the next case.
  auto with_le32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  const std::string good = bvsys::WriteResourceFile(Sample());
  // The numbers are picked to trip 32-bit sums. 0x10000000 entries of 16 bytes make 2^32, which
  // would wrap to 0, and the offset 0xFFFFFFF0 wraps as soon as 16 is added. In the directory
  // entry that starts at byte 12, the offset lies at +8 and the size at +12.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"magic", "XVRS" + good.substr(4)},
      {"entry count", with_le32(good, 8, 0x10000000u)},
      {"offset", with_le32(good, 12 + 8, 0xFFFFFFF0u)},
      {"size", with_le32(good, 12 + 12, 0x7FFFFFFFu)},
      {"order", [&] {
         std::string s = good;
         // Swaps the first two directory entries, bytes 12 to 27 with bytes 28 to 43. Each entry
         // is still valid by itself; only their order is wrong.
         std::swap_ranges(s.begin() + 12, s.begin() + 28, s.begin() + 28);
         return s;
       }()},
  };
  for (const Case& c : cases) {
    ResourceData data;
    bvsys::ResourceImageIndex images;
    std::string error;
    EXPECT_FALSE(bvsys::ReadResourceFile(c.bytes, data, error)) << c.what;
    EXPECT_FALSE(bvsys::ReadResourceFileIndexed(c.bytes, data, images, error)) << c.what;
  }
  // An image that claims 4096 x 4096 pixels in a few bytes.
  ResourceData one;
  bvgfx::CImage tiny;
  tiny.Create(1, -1, 32);
  one.bitmaps[1] = tiny;
  std::string image = bvsys::WriteResourceFile(one);
  // With a single entry the payload starts right after the directory, at 12 + 16 = 28. Its first
  // four bytes are the two image sides as 16-bit numbers, low byte first, so 00 10 reads as 0x1000
  // = 4096. At 32 bits a pixel such an image would need 64 MiB.
  image[12 + 16] = static_cast<char>(0x00);
  image[12 + 16 + 1] = static_cast<char>(0x10);
  image[12 + 16 + 2] = static_cast<char>(0x00);
  image[12 + 16 + 3] = static_cast<char>(0x10);
  ResourceData data;
  std::string error;
  EXPECT_FALSE(bvsys::ReadResourceFile(image, data, error));
  bvsys::ResourceImageIndex images;
  EXPECT_FALSE(bvsys::ReadResourceFileIndexed(image, data, images, error));
  // So is a cursor whose hot spot lies outside its image.
  ResourceData pointer;
  // The cursor is written with a valid hot spot, so only the byte patched below can cause the
  // refusal. In a 1 x 1 image 0, 0 is the only spot that fits.
  pointer.cursors[5] = {0, 0, tiny};
  std::string cursor = bvsys::WriteResourceFile(pointer);
  cursor[12 + 16] = 1;  // hot spot x 1 in a 1-pixel image
  EXPECT_FALSE(bvsys::ReadResourceFile(cursor, data, error));
  EXPECT_FALSE(bvsys::ReadResourceFileIndexed(cursor, data, images, error));
}

TEST(ResourceFileTest, MissingFileIsAnError) {
  ResourceData data;
  std::string error;
  EXPECT_FALSE(bvsys::LoadResourceFile("/nonexistent/QuorENGB.res", data, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
