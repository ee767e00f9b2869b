// Helpers of the mesh tests: fixtures, archives in memory and on disk, and a
// drawing surface on Mesa's software renderer made current with its drawing
// context.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/context/surface.h"
#include "graphics/mesh/meshmodel.h"

namespace meshtest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Fixture(const std::string& name) {
  return ReadFile(std::string(BELVOR_TEST_DATA_DIR) + "/mesh/" + name);
}

// A model loaded from a fixture or from the content of a model element.
inline std::unique_ptr<BvMeshModel> Load(const std::string& bytes, std::string* error = nullptr) {
  auto model = std::make_unique<BvMeshModel>();
  std::string why;
  const bool loaded = model->LoadFromMemory(bytes.data(), bytes.size(), &why);
  if (error != nullptr) *error = why;
  if (!loaded) return nullptr;
  return model;
}

inline std::string Model(const std::string& content, const std::string& attributes = "") {
  return "<root><model " + attributes + ">" + content + "</model></root>";
}

// A folder of its own under the temporary folder, removed with it.
class TempFolder {
 public:
  TempFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("bv_mesh_" + std::to_string(::getpid()) + "_" + std::to_string(++count_));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  bool Has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
};

// Stores through `store` inside an element "model" of a plain archive and
// gives the file's text.
template <typename Store>
std::string Stored(const Store& store) {
  TempFolder folder;
  const std::string path = folder.File("stored.xml");
  {
    CBvArchive archive;
    archive.EnableFileAccess();
    EXPECT_TRUE(archive.Open(path, CBvArchive::kStore));
    {
      CBvArchiveBlock block(archive, "model");
      store(archive);
    }
    archive.Close();
  }
  return ReadFile(path);
}

// Loads through `load` inside the element "model" of the text.
template <typename LoadFn>
void Loaded(const std::string& text, const LoadFn& load) {
  CBvArchive archive;
  ASSERT_TRUE(archive.AttachBuffer(text.data(), text.size(), CBvArchive::kLoad));
  CBvArchiveBlock block(archive, "model");
  load(archive);
}

// A software surface of the given size, current, with its drawing context
// (`context`, what the drawing under test is given) in the default state.
class GlSurface {
 public:
  bool Open(int width, int height) {
    if (!window.Create(width, height)) return false;
    context.reset(GfxContext::Create("glsw"));
    surface.reset(context->CreateGfxWindow());
    if (!surface->Create(&window, width, height, false) || !surface->MakeCurrent(context.get())) return false;
    context->InitState(1000);
    return true;
  }
  ~GlSurface() {
    if (surface != nullptr) surface->ReleaseCurrent();
    surface.reset();
    context.reset();
  }
  bvgfx::CImage Frame() {
    surface->SwapBuffers();
    return window.LastFrame();
  }

  CHiddenWindow window;
  std::unique_ptr<GfxContextImmediate> context;
  std::unique_ptr<GfxWindow> surface;
};

}  // namespace meshtest
