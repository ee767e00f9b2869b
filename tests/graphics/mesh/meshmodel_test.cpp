/*
 * Tests loading, storing, normalising and limiting mesh models. Most tests take a fixture or build
 * a short XML text, load it and check the entries; vertices, normals, quaternions, texture
 * coordinates and images are numbered from 1, faces, objects and sub-models from 0. Storing tests
 * write a model and read it back. The last part loads the same bytes twice, as they are read and
 * through the archive's tree, and compares the results bit for bit. The image budget and the
 * message box backend outlive a test, so tests that change them put the old value back.
 */
#include "graphics/mesh/meshmodel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/bytebuffer.h"
#include "archive/sixbit.h"
#include "base/text/convert.h"
#include "graphics/mesh/meshtest.h"
#include "uiseam/appmessagebox.h"

namespace {

using meshtest::Fixture;
using meshtest::Load;
using meshtest::Model;

// Takes only the first count entries of v, so a comparison also checks the number of corners and
// ignores the slots after them.
std::vector<uint32_t> Corners(const BvMeshFace& face) {
  return std::vector<uint32_t>(face.v, face.v + face.count);
}

// Every fixture loads with its counts; hostile ones lose what they cannot
// keep, and count it.
TEST(MeshModel, FixturesLoad) {
  struct Case {
    const char* file;
    uint32_t vertices, normals, texCoords, faces, objects, subModels, images;
    const wchar_t* guid;
    uint32_t skipped;
  };
  // The interleaved row expects the GUID a model gets when its element gives none. In the beyond
  // row the counts are those left after dropping, and the six drops show up only in the last
  // column.
  const Case cases[] = {
      {"cube.mesh", 8, 6, 0, 6, 0, 0, 0, L"cube-1", 0},
      {"quad.mesh", 4, 1, 4, 1, 0, 0, 1, L"quad-1", 0},
      {"interleaved.mesh", 3, 1, 1, 2, 0, 0, 1, L"Unknown-Model-GUID", 0},
      {"sub.mesh", 1, 0, 0, 0, 2, 1, 0, L"outer-1", 0},
      {"beyond.mesh", 3, 1, 2, 3, 2, 1, 1, L"beyond-1", 6},
      {"images.mesh", 0, 0, 0, 0, 0, 0, 12, L"images-1", 0},
      {"deep.mesh", 1, 0, 0, 0, 0, 1, 0, L"deep-1", 1},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto model = Load(Fixture(c.file), &error);
    // A null model ends the whole test here, since the lines below read through the pointer; the
    // message carries the loader's own error text.
    ASSERT_NE(model, nullptr) << c.file << ": " << error;
    EXPECT_EQ(model->GetVertexCount(), c.vertices) << c.file;
    EXPECT_EQ(model->GetNormalCount(), c.normals) << c.file;
    EXPECT_EQ(model->GetTexCoordCount(), c.texCoords) << c.file;
    EXPECT_EQ(model->GetFaceCount(), c.faces) << c.file;
    EXPECT_EQ(model->GetObjectCount(), c.objects) << c.file;
    EXPECT_EQ(model->GetSubModelCount(), c.subModels) << c.file;
    EXPECT_EQ(model->GetImageCount(), c.images) << c.file;
    EXPECT_EQ(model->GetGuid(), c.guid) << c.file;
    EXPECT_EQ(model->GetSkippedCount(), c.skipped) << c.file;
    // Whatever the loader kept must also pass the model's own range check, the hostile fixtures
    // included.
    for (uint32_t i = 0; i < model->GetFaceCount(); ++i)
      EXPECT_TRUE(model->FaceFits(model->GetFace(i))) << c.file;
  }
}

// Kinds interleaved in the document are numbered as if each were
// contiguous; text and elements of other names are passed over.
TEST(MeshModel, InterleavedElementsKeepDocumentOrder) {
  const auto model = Load(Fixture("interleaved.mesh"));
  ASSERT_NE(model, nullptr);
  // Entry 0 is the zero entry, not the first vertex of the document; the three vertices read are
  // entries 1 to 3.
  EXPECT_EQ(model->GetVertex(0), CPoint3D(0, 0, 0));
  EXPECT_EQ(model->GetVertex(1), CPoint3D(1, 0, 0));
  EXPECT_EQ(model->GetVertex(2), CPoint3D(0, 2, 0));
  EXPECT_EQ(model->GetVertex(3), CPoint3D(0, 0, 3));
  EXPECT_EQ(model->GetTexCoord(1), CPoint2D(0.5, 0.25));
  EXPECT_EQ(model->GetNormal(1), CPoint3D(0, 0, 1));  // scaled to unit length
  EXPECT_EQ(Corners(model->GetFace(0)), (std::vector<uint32_t>{1, 2, 3}));
  const BvMeshFace& second = model->GetFace(1);
  EXPECT_EQ(Corners(second), (std::vector<uint32_t>{3, 2, 1}));
  // c0 and c2 without c1: one colour.
  EXPECT_EQ(second.flags, BvMeshFace::kDoubleSided | BvMeshFace::kColoured);
  EXPECT_EQ(second.c[0], 255u);
  const BvMeshImage& image = model->GetImage(1);
  // The sides must be right before the loop below may read 13 * 12 * 4 = 624 bytes, hence ASSERT
  // rather than EXPECT.
  ASSERT_EQ(image.GetWidth(), 13);
  ASSERT_EQ(image.GetHeight(), 12);
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.GetBits());
  // The expected pattern steps by 7 and wraps at 256: byte 36 is 252, byte 37 is 259 & 0xFF = 3. A
  // shifted or swapped byte therefore shows.
  for (int i = 0; i < 13 * 12 * 4; ++i) ASSERT_EQ(bytes[i], (i * 7) & 0xFF) << i;
}

// How the attributes of one face element read.
TEST(MeshModel, FaceAttributes) {
  // The flags column leaves out kDoubleSided, which the loop adds for every row. Its numbers are 2
  // for textured, 4 for coloured and 12 for coloured with a colour per corner.
  struct Case {
    const char* face;
    uint32_t count, flags;
    std::vector<uint32_t> normals;
  };
  // In the normals column a corner before the first given normal gets 0 and one after it repeats
  // the last: n1='1' alone gives 0, 1, 1.
  const Case cases[] = {
      {"v0='1' v1='2' v2='3'", 3, 0, {0, 0, 0}},
      {"v0='1' v1='2' v3='3'", 2, 0, {0, 0}},                   // reading stops at v2
      {"v0='1' v1='2' v2='3' n1='1'", 3, 0, {0, 1, 1}},         // a missing normal repeats
      {"v0='1' v1='2' v2='3' c0='5' c2='6'", 3, 4, {0, 0, 0}},  // colours stop at c1
      {"v0='1' v1='2' v2='3' c0='5' c1='6'", 3, 12, {0, 0, 0}},
      {"v0='1' v1='2' v2='3' img='1' t0='1' t1='1'", 3, 0, {0, 0, 0}},  // a t missing: untextured
      {"v0='1' v1='2' v2='3' img='1' t0='1' t1='1' t2='1'", 3, 2, {0, 0, 0}},
      {"v0='0x3' v1='2' v2='1'", 3, 0, {0, 0, 0}},
  };
  // One entry of each kind that the rows refer to, and three vertices, so that no row's face is
  // dropped for numbers out of range. The 1 x 1 image needs 4 bytes, 32 bits, which six characters
  // of 6 bits cover.
  const std::string arrays =
      "<vx x='0' y='0' z='0'/><vx x='1' y='0' z='0'/><vx x='0' y='1' z='0'/><vn x='0' y='0' z='1'/>"
      "<uv u='0' v='0'/><img x='1' y='1' bpp='32' pix='AAAAAA'/>";
  for (const Case& c : cases) {
    // Any double other than 0 makes the face double-sided, so 7 must set the same single flag as 1
    // would.
    const auto model = Load(Model(arrays + "<f double='7' " + std::string(c.face) + "/>"));
    ASSERT_NE(model, nullptr) << c.face;
    ASSERT_EQ(model->GetFaceCount(), 1u) << c.face;
    const BvMeshFace& face = model->GetFace(0);
    EXPECT_EQ(face.count, c.count) << c.face;
    EXPECT_EQ(face.flags, c.flags | BvMeshFace::kDoubleSided) << c.face;
    EXPECT_EQ(std::vector<uint32_t>(face.n, face.n + face.count), c.normals) << c.face;
  }
  const auto hex = Load(Model(arrays + "<f double='0' v0='0x3' v1='2' v2='1'/>"));
  EXPECT_EQ(hex->GetFace(0).v[0], 3u);
}

// Numbers in every form come out of a model as the archive reads them: the
// common forms the reader takes from the bytes itself, the others it leaves
// to the archive.
TEST(MeshModel, NumbersReadAsTheArchiveReadsThem) {
  // The list sits around the limits of a double: 9007199254740992 is 2^53, and the next integer,
  // 9007199254740993, has no double of its own and must round as the archive rounds it. The
  // longest integer, of 20 digits, no longer fits a signed 64-bit number.
  const char* decimals[] = {"0", "-0", "1.5", "-49.1234", "0.1", "7.", "-.5", ".25", "123456789012345678",
                            "9007199254740992", "9007199254740993", "1234567890123456789", "12345678901234567890",
                            "0.30000000000000004", "0.0000000000000000000001", "0.00000000000000000000001",
                            "1e3", "-2.5E-3", " 7", "+3", "-", "", ".", "1.2.3", "12abc", "0x10"};
  for (const char* d : decimals) {
    const auto model = Load(Model(std::string("<vx x='") + d + "' y='0' z='0'/>"));
    ASSERT_NE(model, nullptr) << d;
    const std::string text(d);
    // The expected value comes from the archive's own conversion, not from a literal, so the two
    // stay in step even for malformed text such as 1.2.3. Widening character by character is
    // enough because the texts are ASCII.
    const double expected = CBvArchiveValue(std::wstring(text.begin(), text.end())).ToDouble();
    const double x = model->GetVertex(1).x;
    EXPECT_EQ(x, expected) << d;
    // The comparison above holds 0 and -0 equal, so the sign is checked apart; without this a
    // reader that loses the sign of -0 would pass.
    EXPECT_EQ(std::signbit(x), std::signbit(expected)) << d;
  }
  // These cross the edges of 32 bits: 4294967295 is the largest unsigned value and 4294967296 is
  // one past it. 999999999 and 1000000000 lie on either side of the step from nine to ten digits.
  const char* counts[] = {"0", "7", "007", "999999999", "1000000000", "4294967295", "4294967296", "0x1F",
                          "-1", " 3", "3 ", "+4", "", "12a", "1.5"};
  for (const char* c : counts) {
    // The same text goes into double and c0, because the first is read as a signed number and the
    // second as an unsigned one. All corners name the single vertex, so the face stays whatever
    // the text is.
    const auto model = Load(Model(std::string("<vx x='0' y='0' z='0'/><f double='") + c + "' v0='1' v1='1' v2='1' c0='" + c + "'/>"));
    ASSERT_NE(model, nullptr) << c;
    ASSERT_EQ(model->GetFaceCount(), 1u) << c;
    const std::string text(c);
    const CBvArchiveValue expected(std::wstring(text.begin(), text.end()));
    EXPECT_EQ(model->GetFace(0).c[0], expected.ToUnsigned()) << c;
    EXPECT_EQ((model->GetFace(0).flags & BvMeshFace::kDoubleSided) != 0, expected.ToInt() != 0) << c;
  }
}

// Element and attribute names read without regard to ASCII case, and only
// the names of the model's kinds count as them.
TEST(MeshModel, NamesWithoutRegardToCase) {
  // The last three elements have names that extend or shorten those of real kinds. Had fa been
  // taken for a face, its missing double would fail the whole load.
  const auto model = Load(
      Model("<VX X='1' y='2.5' Z='-3'/><Vn x='0' Y='0' z='2'/><QT x='1' y='2' z='3' W='4'/><uV U='0.5' v='0.25'/>"
            "<F DOUBLE='1' V0='1' v1='1' V2='1' N0='1' C0='7' IMG='0'/><vxx x='9' y='9' z='9'/><fa/><v/>"));
  ASSERT_NE(model, nullptr);
  // Two elements, vxx and v, resemble a vertex, so a count of 1 shows that names are compared over
  // their full length.
  ASSERT_EQ(model->GetVertexCount(), 1u);
  EXPECT_EQ(model->GetVertex(1), CPoint3D(1, 2.5, -3));
  ASSERT_EQ(model->GetNormalCount(), 1u);
  EXPECT_EQ(model->GetNormal(1), CPoint3D(0, 0, 1));
  ASSERT_EQ(model->GetQuaternionCount(), 1u);
  EXPECT_EQ(model->GetQuaternion(1).w, 4);
  ASSERT_EQ(model->GetTexCoordCount(), 1u);
  EXPECT_EQ(model->GetTexCoord(1), CPoint2D(0.5, 0.25));
  ASSERT_EQ(model->GetFaceCount(), 1u);
  const BvMeshFace& face = model->GetFace(0);
  EXPECT_EQ(Corners(face), (std::vector<uint32_t>{1, 1, 1}));
  // N0 alone is given, and the other two corners repeat it.
  EXPECT_EQ(std::vector<uint32_t>(face.n, face.n + 3), (std::vector<uint32_t>{1, 1, 1}));
  EXPECT_EQ(face.flags, BvMeshFace::kDoubleSided | BvMeshFace::kColoured);
  EXPECT_EQ(face.c[0], 7u);
}

// Numbers beyond their arrays never reach drawing: such faces and objects
// are dropped (the number 0 names the zero entry and stays).
TEST(MeshModel, NumbersBeyondTheArraysAreDropped) {
  const auto model = Load(Fixture("beyond.mesh"));
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->GetFaceCount(), 3u);
  EXPECT_EQ(Corners(model->GetFace(0)), (std::vector<uint32_t>{1, 2, 3}));
  // The model has one image and this face names image 9. It stays because a face's image number is
  // checked only when the face is textured.
  EXPECT_EQ(model->GetFace(1).img, 9u);  // untextured: its image is never used
  EXPECT_EQ(model->GetFace(1).flags & BvMeshFace::kTextured, 0u);
  // Two corners name the zero entry, which is within range although the count of vertices does not
  // include it.
  EXPECT_EQ(Corners(model->GetFace(2)), (std::vector<uint32_t>{0, 0, 3}));
  ASSERT_EQ(model->GetObjectCount(), 2u);
  EXPECT_EQ(model->GetObject(0).sub, 0u);
  EXPECT_EQ(model->GetObject(1).type, 3u);
  EXPECT_EQ(model->GetSkippedCount(), 6u);
}

// Images load only with the pixels their data fill: sides beyond 8192,
// compressed data that end early or are corrupt, raw data that end early
// and depths other than 32 load empty (0 x 0, no pixels); data beyond the
// image are left.
TEST(MeshModel, ImagesLoadOnlyWhatTheirDataFill) {
  // The count covers images held anywhere in the process, so the checks below use the difference
  // from this starting value.
  const uint64_t heldBefore = BvMeshImage::HeldBytes();
  auto model = Load(Fixture("images.mesh"));
  ASSERT_NE(model, nullptr);
  struct Case {
    int width, height;
    std::vector<uint8_t> bytes;  // empty: no pixels
  };
  std::vector<uint8_t> counting(16);
  // Bytes 1 to 16, all different and none zero, so that missing, shifted or merely cleared pixels
  // cannot match.
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = uint8_t(i + 1);
  const std::vector<uint8_t> eight(counting.begin(), counting.begin() + 8);
  // Row i describes image i + 1. An image of 2 x 1 takes 2 * 4 = 8 bytes and one of 2 x 2 takes
  // 16. The last row has no width yet keeps its height of 5, so an image without pixels is not
  // necessarily 0 x 0.
  const Case cases[] = {
      {0, 0, {}}, {0, 0, {}},       {0, 0, {}},    {0, 0, {}}, {0, 0, {}}, {0, 0, {}},
      {0, 0, {}}, {0, 0, {}},       {2, 1, eight}, {2, 2, counting},       {2, 1, eight},
      {0, 5, {}},
  };
  ASSERT_EQ(model->GetImageCount(), std::size(cases));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const BvMeshImage& image = model->GetImage(i + 1);
    const Case& c = cases[i];
    EXPECT_EQ(image.GetWidth(), c.width) << i;
    EXPECT_EQ(image.GetHeight(), c.height) << i;
    // Without pixels the pointer itself must be null, and there is nothing further to compare.
    if (c.bytes.empty()) {
      EXPECT_EQ(image.GetBits(), nullptr) << i;
      continue;
    }
    ASSERT_NE(image.GetBits(), nullptr) << i;
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.GetBits());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.bytes.size()), c.bytes) << i;
  }
  // What the images hold is counted, and given back with them.
  EXPECT_EQ(BvMeshImage::HeldBytes() - heldBefore, 8u + 16u + 8u);
  // Destroying the model destroys its images, which must bring the count back to the starting
  // value exactly.
  model.reset();
  EXPECT_EQ(BvMeshImage::HeldBytes(), heldBefore);
}

// A model of `count` images of 256 x 256 (256 KB each, compressed).
std::string ImagesModel(int count, uint8_t value) {
  // One image is 256 * 256 * 4 = 262144 bytes of a single value, which deflates to very little, so
  // the document stays short while its images load large.
  const std::string pixels(256 * 256 * 4, char(value));
  BvByteBuffer packed;
  packed.Deflate(pixels.data(), pixels.size());
  std::string images;
  for (int i = 0; i < count; ++i)
    images += "<img x='256' y='256' bpp='32' zip='1' pix='" +
              Utf16ToUtf8(Encode6Bit(packed.Data(), packed.Size())) + "'/>";
  return Model(images);
}

// All the mesh images the program holds share one budget, whatever model
// holds them: an image beyond it loads empty, and a model let go gives
// its share back. Copies count too.
TEST(MeshModel, ImagesShareOneBudget) {
  // The limit is set relative to what is already held: 1 << 20 leaves room for exactly four images
  // of 262144 bytes. The former limit is kept to be put back at the end.
  const uint64_t held = BvMeshImage::HeldBytes();
  const uint64_t previous = BvMeshImage::SetHeldLimit(held + (uint64_t{1} << 20));
  // Counts the images that have pixels; GetImageCount alone would not do, since a refused image
  // still keeps its number.
  auto loaded = [](const BvMeshModel& model) {
    int count = 0;
    for (uint32_t i = 1; i <= model.GetImageCount(); ++i) count += model.GetImage(i).GetBits() != nullptr;
    return count;
  };
  auto first = Load(ImagesModel(2, 7));
  // The order of loading decides who goes short: the first model takes two of the four shares, so
  // the second gets two and its third image stays empty.
  auto second = Load(ImagesModel(3, 9));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(loaded(*first), 2);
  EXPECT_EQ(loaded(*second), 2);
  EXPECT_EQ(second->GetImage(3).GetWidth(), 0);
  // Four images fill the budget to the last byte, so an image that fits exactly is accepted.
  EXPECT_EQ(BvMeshImage::HeldBytes() - held, uint64_t{1} << 20);
  {
    // A copy is made whatever the budget, and takes from it.
    const BvMeshImage copy = first->GetImage(1);
    EXPECT_EQ(copy.GetWidth(), 256);
    // 5 << 18 is 1310720, five images of 262144 bytes, so the copy takes the total above the limit
    // of 1048576. It goes at the end of this block and gives its bytes back.
    EXPECT_EQ(BvMeshImage::HeldBytes() - held, (uint64_t{5} << 18));
  }
  // Frees two shares while the second model keeps its own two, so the third model can again load
  // two images of its three.
  first.reset();
  auto third = Load(ImagesModel(3, 11));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(loaded(*third), 2);
  // A byte from the middle of the image must hold this model's value, 11, and not the 7 of the
  // model just released.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(third->GetImage(2).GetBits())[12345], 11);
  second.reset();
  third.reset();
  EXPECT_EQ(BvMeshImage::HeldBytes(), held);
  // The limit applies to the whole process, so leaving the small one in force would make later
  // tests load empty images.
  BvMeshImage::SetHeldLimit(previous);
}

// Lets the process's address space grow by `bytes` at most from here.
void LimitGrowth(uint64_t bytes) {
  std::ifstream status("/proc/self/status");
  std::string line;
  uint64_t size = 0;
  // Only a line that starts with the label counts. The label has 7 characters, so the number is
  // read from behind it; the kernel gives it in kB, hence the factor 1024.
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) size = std::stoull(line.substr(7)) * 1024;
  // RLIMIT_AS bounds the whole address space, what is already mapped included, so the present size
  // has to be added. The hard limit is lowered as well, which an ordinary process cannot undo, so
  // this belongs in a child process.
  const rlimit limit{size + bytes, size + bytes};
  setrlimit(RLIMIT_AS, &limit);
}

// Images announcing 8192 x 8192 (256 MB each) with a few bytes, or none, of
// every kind: refused where the process has far less room than one of them
// would take.
TEST(MeshModelDeathTest, ImagesAnnouncingMoreThanTheyHoldTakeNoRoom) {
  std::string images;
  const std::string few = Utf16ToUtf8(Encode6Bit("0123456789", 10));
  BvByteBuffer zeros;
  // These 4096 zero bytes make a valid compressed stream that ends far short of the 268435456
  // bytes announced, which is a different case from the corrupt stream made of the ten plain
  // characters.
  const std::string some(4096, '\0');
  zeros.Deflate(some.data(), some.size());
  const std::string kinds[] = {
      "bpp='32' pix=''",
      "bpp='32' zip='1' pix=''",
      "bpp='32' pix='" + few + "'",
      "bpp='32' zip='1' pix='" + few + "'",
      "bpp='32' zip='1' pix='" + Utf16ToUtf8(Encode6Bit(zeros.Data(), zeros.Size())) + "'",
      "bpp='0' pix=''",
  };
  for (const std::string& attributes : kinds) images += "<img x='8192' y='8192' " + attributes + "/>";
  // Built before the child sets its limit, so that the text itself does not use up the 64 MB of
  // growth.
  const std::string model = Model(images);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // With the sanitizers' own reservations the limit would no longer measure what the loader takes.
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  // The statement runs in a child process, which keeps the lowered limit away from the other
  // tests. The child reports by its exit code alone, so all conditions are folded into one flag: a
  // model that loaded, six images, none with pixels.
  EXPECT_EXIT(
      {
        LimitGrowth(uint64_t{64} << 20);
        const auto loaded = Load(model);
        bool empty = loaded != nullptr && loaded->GetImageCount() == 6;
        for (uint32_t i = 1; empty && i <= 6; ++i) empty = loaded->GetImage(i).GetBits() == nullptr;
        std::exit(empty ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Sub-models nest 32 deep; the one below loads empty and is counted.
TEST(MeshModel, NestingStopsAt32) {
  const auto model = Load(Fixture("deep.mesh"));
  ASSERT_NE(model, nullptr);
  // Points into the model, which owns all the levels, so the model must outlive the walk.
  const BvMeshModel* level = model.get();
  for (int depth = 1; depth <= BvMeshModel::kMaxNesting; ++depth) {
    ASSERT_EQ(level->GetSubModelCount(), 1u) << depth;
    level = &level->GetSubModel(0);
    ASSERT_EQ(level->GetVertexCount(), 1u) << depth;
    // The x of the vertex tells the levels apart: 0 in the first sub-model, 31 in the 32nd. A
    // level skipped or read twice would show here.
    EXPECT_EQ(level->GetVertex(1).x, depth - 1) << depth;
  }
  // The level beyond the limit still exists as an entry of its parent, but holds neither vertices
  // nor sub-models of its own.
  ASSERT_EQ(level->GetSubModelCount(), 1u);
  const BvMeshModel& below = level->GetSubModel(0);
  EXPECT_EQ(below.GetVertexCount(), 0u);
  EXPECT_EQ(below.GetSubModelCount(), 0u);
  // The drop happens 33 levels down, yet it is the top model that must report it.
  EXPECT_EQ(model->GetSkippedCount(), 1u);
}

// A missing attribute fails the whole load: Load gives null, not a model filled up to that point,
// and the error names the attribute.
TEST(MeshModel, MissingAttributesAreArchiveErrors) {
  std::string error;
  EXPECT_EQ(Load(Model("<vx x='1' y='2'/>"), &error), nullptr);
  EXPECT_EQ(error, "Attribute <z> is not found");
  EXPECT_EQ(Load(Model("<f v0='1'/>"), &error), nullptr);
  EXPECT_EQ(error, "Attribute <double> is not found");
  // All the other attributes of the object are present, so sub is the only one that can be
  // reported.
  EXPECT_EQ(Load(Model("<ob type='201' o='0' s='0' q='0' c='0' img='0'/>"), &error), nullptr);
  EXPECT_EQ(error, "Attribute <sub> is not found");
  // Well-formed XML without a model element is refused just as text that is no XML.
  EXPECT_EQ(Load("<root><other/></root>", &error), nullptr);
  EXPECT_EQ(Load("not xml", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

// Bounds, the unit cube and normalising.
TEST(MeshModel, BoundsAndNormalising) {
  // With no vertices the bounds are all zero, rather than the extremes a search for minimum and
  // maximum might start from.
  const auto empty = Load(Model(""));
  EXPECT_EQ(empty->GetGuid(), L"Unknown-Model-GUID");
  EXPECT_EQ(empty->GetBounds().half, CPoint3D());
  EXPECT_EQ(empty->GetBounds().centre, CPoint3D());

  const auto single = Load(Model("<vx x='1' y='2' z='3'/>"));
  EXPECT_EQ(single->GetBounds().centre, CPoint3D(1, 2, 3));
  EXPECT_EQ(single->GetBounds().half, CPoint3D());
  // A single vertex has no extent to scale by, so asking for the unit cube must leave it where it
  // is.
  single->Normalise(true);
  EXPECT_EQ(single->GetVertex(1), CPoint3D(1, 2, 3));

  // The box runs from -2 to 6 on each axis, so its centre is 2 and its half side 4.
  const std::string span = "<vx x='-2' y='-2' z='-2'/><vx x='6' y='6' z='6'/><vn x='1' y='0' z='1'/>";
  const auto model = Load(Model(span, "guid='a1'"));
  EXPECT_FALSE(model->IsUnitCube());
  EXPECT_EQ(model->GetCacheKey(), L"0:a1");
  // Scaling to the unit cube subtracts the centre and divides by the full side: (6 - 2) / 8 = 0.5
  // and (-2 - 2) / 8 = -0.5.
  model->Normalise(true);
  EXPECT_EQ(model->GetVertex(1), CPoint3D(-0.5, -0.5, -0.5));
  EXPECT_EQ(model->GetVertex(2), CPoint3D(0.5, 0.5, 0.5));
  EXPECT_TRUE(model->IsUnitCube());
  // The prefix changes from 0 to 1 with the scaling, so the scaled and the unscaled form of one
  // GUID do not share a cache entry.
  EXPECT_EQ(model->GetCacheKey(), L"1:a1");
  // The loaded bounds keep the values from before normalising, the only record here of the
  // original place and size.
  EXPECT_EQ(model->GetLoadedBounds().centre, CPoint3D(2, 2, 2));
  EXPECT_EQ(model->GetLoadedBounds().half, CPoint3D(4, 4, 4));
  CPoint3D centre;
  double radius = 0;
  model->GetSphere(centre, radius);
  EXPECT_EQ(centre, CPoint3D());
  // The radius is the half side of the cube, 0.5, not the distance to a corner, which would be
  // about 0.87.
  EXPECT_DOUBLE_EQ(radius, 0.5);

  const auto moved = Load(Model(span + "<vx x='-2' y='0' z='6'/>"));
  // Without scaling the model is only moved, so 6 becomes 4 and the half side stays 4. The added
  // vertex lies on the box and does not change it.
  moved->Normalise(false);
  EXPECT_EQ(moved->GetVertex(2), CPoint3D(4, 4, 4));
  EXPECT_EQ(moved->GetBounds().half, CPoint3D(4, 4, 4));
  // The normal (1, 0, 1) has length sqrt(2), so at unit length its x is sqrt(0.5); moving the
  // model must not touch it.
  EXPECT_NEAR(moved->GetNormal(1).x, std::sqrt(0.5), 1e-12);
  // Computing the bounds anew uses the moved vertices and gives centre 0, while the loaded bounds
  // must stay at 2.
  moved->RecomputeBounds();
  EXPECT_EQ(moved->GetBounds().centre, CPoint3D());
  EXPECT_EQ(moved->GetLoadedBounds().centre, CPoint3D(2, 2, 2));
}

TEST(MeshModel, LoadCentreReadsTheVerticesOnly) {
  // The centre is the middle of the bounding box, not the mean of the vertices: (1,0,0), (0,2,0)
  // and (0,0,3) give (0.5, 1, 1.5), where the mean would be (1/3, 2/3, 1).
  for (const auto& [file, centre] :
       {std::pair<const char*, CPoint3D>{"cube.mesh", {0, 0, 0}}, {"interleaved.mesh", {0.5, 1, 1.5}}}) {
    const std::string text = Fixture(file);
    BvMeshModel model;
    meshtest::Loaded(text,
                     [&](CBvArchive& archive) { EXPECT_EQ(model.LoadCentre(archive), centre) << file; });
    // Both fixtures contain faces, so a count of 0 shows that they were passed over.
    EXPECT_EQ(model.GetFaceCount(), 0u);
  }
}

// Stored faces come uncoloured first; a face whose corners share one colour
// is written with c0 alone; the store shows one message box.
TEST(MeshModel, StoringAndReadingBack) {
  HeadlessMessageBox boxes;
  // The recording backend is a local object, so the former one must be set again before this test
  // returns.
  MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
  BvMeshModel model;
  // The arguments count, in this order, sub-models, objects, faces, vertices, normals,
  // quaternions, images and texture coordinates.
  model.Allocate(0, 1, 2, 3, 1, 1, 1, 0);
  model.SetGuid(L"g-1");
  model.Vertices()[1] = CPoint3D(1, 0, 0);
  model.Vertices()[2] = CPoint3D(0, 1.5, 0);
  model.Vertices()[3] = CPoint3D(0, 0, -2.25);
  model.Normals()[1] = CPoint3D(0, 0, 1);
  model.Quaternions()[1] = CQuaternion(0, 0, 0.5, 0.5);
  // The coloured face is put first on purpose, so that storing has to reorder. The reference stays
  // in use after the store to see what happened to the face itself.
  BvMeshFace& coloured = model.Faces()[0];
  coloured = {
      4, BvMeshFace::kColoured | BvMeshFace::kCornerColours, {1, 2, 3, 1}, {1, 1, 1, 1}, 0, {}, {7, 7, 7, 7}};
  model.Faces()[1] = {3, BvMeshFace::kDoubleSided, {3, 2, 1}, {1, 1, 1}, 0, {}, {}};
  model.Objects()[0].type = 4;
  // The image takes 13 * 12 * 4 = 624 bytes, above the 576 that are stored raw, so this round trip
  // goes through compression.
  model.Images()[1].Create(13, 12);
  model.Images()[1].GetBits()[5] = 0x01020304;

  const std::string text = meshtest::Stored([&](CBvArchive& archive) { model.Serialize(archive); });
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"Critical error");
  SetMessageBoxBackend(previous);
  // Storing changes the model in memory too: four equal corner colours lose the flag for a colour
  // per corner.
  EXPECT_EQ(coloured.flags, uint32_t{BvMeshFace::kColoured});
  EXPECT_NE(text.find("c0='7'"), std::string::npos);
  EXPECT_EQ(text.find("c1="), std::string::npos);
  EXPECT_LT(text.find("v0='3'"), text.find("v0='1'"));

  BvMeshModel back;
  meshtest::Loaded(text, [&](CBvArchive& archive) { back.Serialize(archive); });
  EXPECT_EQ(back.GetGuid(), L"g-1");
  EXPECT_EQ(back.GetVertex(3), CPoint3D(0, 0, -2.25));
  // A quaternion comes back as given; scaled to unit length, as normals are, its w would be about
  // 0.71.
  EXPECT_EQ(back.GetQuaternion(1).w, 0.5);
  ASSERT_EQ(back.GetFaceCount(), 2u);
  // The faces have changed places: the uncoloured one, second in the original, is now face 0.
  EXPECT_EQ(Corners(back.GetFace(0)), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(back.GetFace(1).c[0], 7u);
  EXPECT_EQ(back.GetObject(0).type, 4u);
  EXPECT_EQ(back.GetImage(1).GetBits()[5], 0x01020304u);
}

// An image of 576 bytes is stored raw, a larger one compressed.
TEST(MeshModel, ImagesStoreRawUpTo576Bytes) {
  // The two widths lie on either side of the limit: 12 * 12 * 4 = 576 bytes stays raw, 13 * 12 * 4
  // = 624 is compressed.
  for (const auto& [width, zipped] : {std::pair{12, false}, std::pair{13, true}}) {
    BvMeshImage image;
    image.Create(width, 12);
    image.GetBits()[0] = 0xAABBCCDD;
    const std::string text = meshtest::Stored([&](CBvArchive& archive) { image.Serialize(archive); });
    EXPECT_EQ(text.find("zip='1'") != std::string::npos, zipped) << width;
    BvMeshImage back;
    meshtest::Loaded(text, [&](CBvArchive& archive) { back.Serialize(archive); });
    ASSERT_EQ(back.GetWidth(), width);
    EXPECT_EQ(back.GetBits()[0], 0xAABBCCDDu);
    // Pixels that were not set are zero from Create on and must come back as zero.
    EXPECT_EQ(back.GetBits()[1], 0u);
  }
}

// Sub-models go to files of their own beside the archive: by name, or as
// "sub<n>" when nameless; names that lead elsewhere are not stored.
TEST(MeshModel, SubModelsStoreBesideTheArchive) {
  HeadlessMessageBox boxes;
  MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
  BvMeshModel model;
  // Sub-model 0 stays nameless, 1 and 2 get names, and 3 is nameless with a nameless sub-model
  // inside.
  model.Allocate(4, 0, 0, 1, 0, 0, 0, 0);
  model.GetSubModel(1).SetName(L"wheel");
  model.GetSubModel(2).SetName(L"../escape");
  model.GetSubModel(3).Allocate(1, 0, 0, 2, 0, 0, 0, 0);
  const meshtest::TempFolder folder;
  ASSERT_TRUE(model.StoreFile(folder.File("car.mesh")));
  SetMessageBoxBackend(previous);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_TRUE(folder.Has("car.mesh"));
  EXPECT_TRUE(folder.Has("sub0.mesh"));
  EXPECT_TRUE(folder.Has("wheel.mesh"));
  EXPECT_TRUE(folder.Has("sub1.mesh"));  // sub-model 3
  // The number in the file name counts the nameless models as they are stored, nested ones
  // included; it is not the index. Sub-model 3 therefore goes to sub1 and its own child to sub2.
  EXPECT_TRUE(folder.Has("sub2.mesh"));  // and its own nameless sub-model
  EXPECT_FALSE(folder.Has("../escape.mesh"));
  // The sub-model was given no GUID here, so storing has made one, in the usual text form of 36
  // characters. The file must carry the same one as the model in memory, which is checked next.
  EXPECT_EQ(model.GetSubModel(1).GetGuid().size(), 36u);

  const auto wheel = Load(meshtest::ReadFile(folder.File("wheel.mesh")));
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->GetGuid(), model.GetSubModel(1).GetGuid());
  const auto third = Load(meshtest::ReadFile(folder.File("sub1.mesh")));
  ASSERT_NE(third, nullptr);
  // Only sub-model 3 was allocated two vertices, so this proves which model went into sub1.
  EXPECT_EQ(third->GetVertexCount(), 2u);
  EXPECT_EQ(third->GetSubModelCount(), 0u);  // never written as elements
}

TEST(MeshModel, AllocateMakesZeroEntries) {
  BvMeshModel model;
  // Eight different counts, so that two arguments swapped inside Allocate would show.
  model.Allocate(1, 2, 3, 4, 5, 6, 7, 8);
  // The count leaves out entry 0, which exists besides the four vertices.
  EXPECT_EQ(model.GetVertexCount(), 4u);
  EXPECT_EQ(model.GetFaceCount(), 3u);
  // A fresh object does not start with all fields zero: c has all its bits set.
  EXPECT_EQ(model.GetObject(1).c, 0xFFFFFFFFu);
  EXPECT_EQ(model.GetQuaternion(0).w, 0);
  EXPECT_EQ(model.GetTexCoordCount(), 8u);
  model.SetName(L"kept");
  model.Clear();
  // Clear empties the arrays but leaves the name.
  EXPECT_EQ(model.GetName(), L"kept");
  EXPECT_EQ(model.GetVertexCount(), 0u);
}

// Loading reads the vertices, normals, quaternions, texture coordinates and
// faces as the document is read. What it gives must be exactly what reading
// the whole tree through the archive gives, error texts included: the
// fixtures, generated models and documents of unusual shape are loaded both
// ways and compared entry by entry, bit for bit.
bool TreeLoad(const std::string& bytes, BvMeshModel& model, std::string& error) {
  CBvArchive archive;
  // Text the parser rejects ends here with the archive's own message, before the model is touched.
  if (!archive.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad)) {
    error = archive.GetLoadError();
    return false;
  }
  try {
    // The block enters the model element and must stay in scope while Serialize reads the
    // children.
    CBvArchiveBlock block(archive, "model");
    model.Serialize(archive);
  } catch (const CBvArchiveException& e) {
    // A failed read may leave entries behind. Both loaders are compared even when they fail, so
    // the model has to be emptied.
    model.Clear();
    error = e.what();
    return false;
  }
  return true;
}

// Comparing bytes tells 0 from -0, which == does not, and lets a NaN match an identical NaN, which
// == would refuse.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const CPoint3D& a, const CPoint3D& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// Entry 0 of each array, the zero entry, is compared too, unless the model
// was cleared (too deeply nested) and holds none.
void ExpectSameModel(const BvMeshModel& a, const BvMeshModel& b, const std::string& where) {
  // The counts come first and with ASSERT, because the loops below index both models by the counts
  // of the first.
  ASSERT_EQ(a.GetVertexCount(), b.GetVertexCount()) << where;
  ASSERT_EQ(a.GetNormalCount(), b.GetNormalCount()) << where;
  ASSERT_EQ(a.GetQuaternionCount(), b.GetQuaternionCount()) << where;
  ASSERT_EQ(a.GetTexCoordCount(), b.GetTexCoordCount()) << where;
  ASSERT_EQ(a.GetImageCount(), b.GetImageCount()) << where;
  ASSERT_EQ(a.GetFaceCount(), b.GetFaceCount()) << where;
  ASSERT_EQ(a.GetObjectCount(), b.GetObjectCount()) << where;
  ASSERT_EQ(a.GetSubModelCount(), b.GetSubModelCount()) << where;
  EXPECT_EQ(a.GetGuid(), b.GetGuid()) << where;
  EXPECT_EQ(a.GetSkippedCount(), b.GetSkippedCount()) << where;
  // With a count of 0 the loop starts at 1 and ends at once, so entry 0 is not read in a model
  // that may have none.
  for (uint32_t i = a.GetVertexCount() ? 0 : 1; i <= a.GetVertexCount(); ++i)
    ASSERT_TRUE(SameBits(a.GetVertex(i), b.GetVertex(i))) << where << " vertex " << i;
  for (uint32_t i = a.GetNormalCount() ? 0 : 1; i <= a.GetNormalCount(); ++i)
    ASSERT_TRUE(SameBits(a.GetNormal(i), b.GetNormal(i))) << where << " normal " << i;
  for (uint32_t i = a.GetQuaternionCount() ? 0 : 1; i <= a.GetQuaternionCount(); ++i) {
    const CQuaternion &p = a.GetQuaternion(i), &q = b.GetQuaternion(i);
    ASSERT_TRUE(SameBits(p.x, q.x) && SameBits(p.y, q.y) && SameBits(p.z, q.z) && SameBits(p.w, q.w))
        << where << " quaternion " << i;
  }
  for (uint32_t i = a.GetTexCoordCount() ? 0 : 1; i <= a.GetTexCoordCount(); ++i) {
    const CPoint2D &p = a.GetTexCoord(i), &q = b.GetTexCoord(i);
    ASSERT_TRUE(SameBits(p.x, q.x) && SameBits(p.y, q.y)) << where << " texture coordinate " << i;
  }
  for (uint32_t i = 0; i < a.GetFaceCount(); ++i) {
    const BvMeshFace &p = a.GetFace(i), &q = b.GetFace(i);
    // The corner arrays are compared whole, not just up to count, so the unused slots must match
    // as well.
    ASSERT_TRUE(p.count == q.count && p.flags == q.flags && p.img == q.img &&
                std::memcmp(p.v, q.v, sizeof p.v) == 0 && std::memcmp(p.n, q.n, sizeof p.n) == 0 &&
                std::memcmp(p.t, q.t, sizeof p.t) == 0 && std::memcmp(p.c, q.c, sizeof p.c) == 0)
        << where << " face " << i;
  }
  for (uint32_t i = 0; i < a.GetObjectCount(); ++i) {
    const BvMeshObject &p = a.GetObject(i), &q = b.GetObject(i);
    ASSERT_TRUE(p.type == q.type && p.o == q.o && p.s == q.s && p.q == q.q && p.c == q.c && p.img == q.img &&
                p.sub == q.sub)
        << where << " object " << i;
  }
  for (uint32_t i = 1; i <= a.GetImageCount(); ++i) {
    const BvMeshImage &p = a.GetImage(i), &q = b.GetImage(i);
    ASSERT_EQ(p.GetWidth(), q.GetWidth()) << where << " image " << i;
    ASSERT_EQ(p.GetHeight(), q.GetHeight()) << where << " image " << i;
    // Both must have pixels or both none; only then may the block below read the two buffers by
    // the size of the first.
    ASSERT_EQ(p.GetBits() == nullptr, q.GetBits() == nullptr) << where << " image " << i;
    if (p.GetBits() != nullptr) {
      EXPECT_EQ(std::memcmp(p.GetBits(), q.GetBits(), size_t{4} * p.GetWidth() * p.GetHeight()), 0)
          << where << " image " << i;
    }
  }
  const BvMeshBounds ab = a.GetLoadedBounds(), bb = b.GetLoadedBounds();
  EXPECT_TRUE(SameBits(ab.centre, bb.centre) && SameBits(ab.half, bb.half)) << where;
  // The recursion lengthens the label, as in "deep.mesh sub 0 sub 0", so a failure tells its
  // level.
  for (uint32_t i = 0; i < a.GetSubModelCount(); ++i)
    ExpectSameModel(a.GetSubModel(i), b.GetSubModel(i), where + " sub " + std::to_string(i));
}

// Loads the bytes both ways and requires the same success, the same error text and the same model.
// The models are compared after a failure too, when both should be empty.
void ExpectLoadsAsTheTree(const std::string& bytes, const std::string& where) {
  BvMeshModel read, tree;
  std::string readError, treeError;
  const bool readOk = read.LoadFromMemory(bytes.data(), bytes.size(), &readError);
  const bool treeOk = TreeLoad(bytes, tree, treeError);
  ASSERT_EQ(readOk, treeOk) << where << ": " << readError << " / " << treeError;
  EXPECT_EQ(readError, treeError) << where;
  ExpectSameModel(read, tree, where);
}

// A model of every kind of element, kinds interleaved, numbers of many forms.
std::string GeneratedModel(uint32_t seed, uint32_t n) {
  // The generator is seeded with the number that also appears in the test's label, so a failing
  // model can be made again.
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t below) { return rng() % below; };
  auto number = [&]() -> std::string {
    switch (pick(6)) {
      case 0: return std::to_string(static_cast<int>(pick(2000)) - 1000);
      case 1: return "-" + std::to_string(pick(100)) + "." + std::to_string(pick(100000));
      case 2: return std::to_string(pick(10)) + "e-" + std::to_string(pick(5));
      case 3: return "-0";
      // A digit written as a character reference: 48 is the code of 0, so &#55;.12 reads as 7.12.
      // Such a value cannot be taken straight from the bytes.
      case 4: return "&#" + std::to_string(48 + pick(10)) + ";." + std::to_string(pick(1000));
      default: return std::to_string(pick(100)) + "." + std::to_string(pick(1000000000));
    }
  };
  std::string text = "<root><model guid='gen-" + std::to_string(seed) + "'>\n";
  for (uint32_t i = 0; i < n; ++i) {
    // Results 6 and 7 both fall to the default, so vertices are twice as likely as any other kind.
    switch (pick(8)) {
      case 0: text += "<vn x='" + number() + "' y='" + number() + "' z='" + number() + "'/>"; break;
      case 1:
        text += "<qt x='" + number() + "' y='" + number() + "' z='" + number() + "' w='" + number() + "'/>";
        break;
      case 2: text += "<UV u='" + number() + "' v='" + number() + "'/>\n"; break;
      case 3: {
        const uint32_t corners = 1 + pick(4);
        text += "<f double='" + std::to_string(pick(2)) + "'";
        for (uint32_t c = 0; c < corners; ++c) {
          const std::string k = std::to_string(c);
          // Corners name numbers up to n - 1, but only about a quarter of the n elements are
          // vertices, so many faces point beyond the arrays. Both ways must drop the same ones.
          text += " v" + k + "='" + std::to_string(pick(n)) + "'";
          if (pick(2)) text += " n" + k + "='" + std::to_string(pick(n)) + "'";
          if (pick(3) == 0) text += " c" + k + "='" + std::to_string(rng()) + "'";
          if (pick(2)) text += " t" + k + "='" + std::to_string(pick(n)) + "'";
        }
        if (pick(4)) text += " img='" + std::to_string(pick(3)) + "'";
        text += "/>";
        break;
      }
      case 4:
        if (pick(8) == 0) {
          text += "<ob type='201' o='1' s='2' q='3' c='4' img='0' sub='" + std::to_string(pick(3)) + "'/>";
        } else if (pick(8) == 0) {
          text +=
              "<sub guid='inner'><vx x='1' y='2' z='3'/><f double='0' v0='1' v1='1' v2='1' img='0'/></sub>";
        } else {
          // Two pixels take 8 bytes, 64 bits, which 11 characters of 6 bits cover with 2 to spare.
          text += "<img x='2' y='1' bpp='32' pix='" + std::string(11, 'A') + "'/>";
        }
        break;
      case 5: text += " text between <other x='1'/> "; break;
      default:
        // About one vertex in nine repeats its x attribute, and one in nine contains another
        // vertex element that must not be counted differently by the two ways.
        text += "<vx x='" + number() + "' y='" + number() + "' z='" + number() + "'" +
                (pick(9) == 0 ? " x='5'" : "") + (pick(9) == 0 ? "><vx x='9' y='9' z='9'/>text</vx>" : "/>");
        break;
    }
  }
  return text + "</model></root>";
}

TEST(MeshModel, LoadsAsTheWholeTreeReads) {
  for (const char* file : {"cube.mesh", "quad.mesh", "interleaved.mesh", "sub.mesh", "beyond.mesh",
                           "images.mesh", "deep.mesh", "images-slow-1.mesh", "images-slow-2.mesh"})
    ExpectLoadsAsTheTree(Fixture(file), file);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    // The models grow with the seed, from 190 elements to 940.
    const std::string plain = GeneratedModel(seed, 40 + seed * 150);
    ExpectLoadsAsTheTree(plain, "generated " + std::to_string(seed));
    // The same model through the compressed container, as packages hold it.
    BvMeshModel model;
    ASSERT_TRUE(model.LoadFromMemory(plain.data(), plain.size()));
    meshtest::TempFolder folder;
    const std::string path = folder.File("generated.mesh");
    HeadlessMessageBox boxes;
    MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
    // The result is kept in a variable so that the backend is restored before the ASSERT can leave
    // the test.
    const bool stored = model.StoreFile(path);
    SetMessageBoxBackend(previous);
    ASSERT_TRUE(stored);
    ExpectLoadsAsTheTree(meshtest::ReadFile(path), "stored " + std::to_string(seed));
  }
  const std::string vx = "<vx x='1' y='2' z='3'/>";
  // No outcome is written down for these: a shape may load or fail, as long as both ways do the
  // same with the same error text.
  const std::string shapes[] = {
      // A missing attribute, before and after elements read as they come.
      Model(vx + "<vx x='1' y='2'/>" + vx),
      Model(vx + "<f v0='1'/>"),
      Model("<f double='0' v0='1'/><uv u='1'/>"),
      Model("<qt x='1' y='2' z='3'/>" + vx),
      // Only the top element's first "model" is the model.
      "<root>" + vx + "<a><model>" + vx + "</model></a><MODEL guid='g'>" + vx + vx + "</MODEL><model>" + vx +
          "</model></root>",
      "<root><a><model>" + vx + "</model></a></root>",
      "<model>" + vx + "</model>",
      "<model><model>" + vx + "</model></model>",
      // Broken and cut documents; a zero byte ends the text.
      "<root><model>" + vx + vx,
      "<root><model>" + vx + "</modl></root>",
      std::string("<root><model>") + vx + "</model></root>" + std::string(1, '\0') + "<junk",
      std::string("<root><model>") + vx + std::string(1, '\0') + vx + "</model></root>",
      // Values the archive reads in full: references, blanks, other scripts.
      Model("<vx x='&#49;&#50;' y=' 7' z='\xEF\xBC\x91'/><vx x='1e308' y='-1e999' z='nan'/>"),
      Model("<f double='1' v0='&#49;' v1=' 1' v2='1' n0='x' c0='-5' img='&#50;' t0='1' t1='1' t2='1'/>"),
      // Elements with content, other elements and sub-models between.
      Model("<vx x='1' y='2' z='3'><vx x='7' y='7' z='7'/>t</vx><sub>" + vx + vx + "<sub>" + vx +
            "</sub></sub><vn x='0' y='0' z='1'/>"),
  };
  for (size_t i = 0; i < std::size(shapes); ++i)
    ExpectLoadsAsTheTree(shapes[i], "shape " + std::to_string(i));
}

}  // namespace
