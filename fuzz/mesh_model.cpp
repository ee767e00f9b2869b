// Fuzz target: ".mesh" models from packages. A model that loads keeps only
// faces whose numbers name entries of its arrays; its faces record into a
// list (no OpenGL is reached while recording) that exports as mesh data
// again; bounds, normalising and the cache key work on whatever loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "graphics/context/immediate.h"
#include "graphics/context/modelexport.h"
#include "graphics/mesh/complexmodel.h"
#include "graphics/mesh/solids.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Run(const uint8_t* data, size_t size) {
  static GfxContextImmediate* context = new GfxContextImmediate(false);
  auto model = std::make_unique<BvMeshModel>();
  std::string error;
  if (!model->LoadFromMemory(data, size, &error)) {
    Check(!error.empty());
    Check(model->GetFaceCount() == 0 && model->GetVertexCount() == 0);
    return;
  }
  for (uint32_t i = 0; i < model->GetFaceCount(); ++i) Check(model->FaceFits(model->GetFace(i)));
  for (uint32_t i = 0; i < model->GetObjectCount(); ++i) {
    const BvMeshObject& object = model->GetObject(i);
    Check(object.type != BvMeshObject::kSubModel || object.sub < model->GetSubModelCount());
  }
  for (uint32_t i = 1; i <= model->GetImageCount(); ++i) {
    const BvMeshImage& image = model->GetImage(i);
    Check(image.GetWidth() <= BvMeshImage::kMaxSide && image.GetHeight() <= BvMeshImage::kMaxSide);
  }
  const uint32_t faces = model->GetFaceCount(), vertices = model->GetVertexCount();

  BvComplexModel complex(std::move(model));
  BvSolidBuilder builder(*context);
  const int id = context->GenList();
  context->NewList(id);
  builder.DrawFaces(complex);
  context->EndList();
  GfxModelExport exporter;
  context->ExportList(id, &exporter);
  Check(exporter.Lists().faces.size() <= faces);
  Check(exporter.Lists().vertices.size() <= size_t{faces} * 4);
  context->DeleteList(id);

  complex.model->Normalise(true);
  complex.model->RecomputeBounds();
  Check(!complex.model->GetCacheKey().empty());
  Check(complex.model->GetVertexCount() == vertices);
}

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  Run(data, size);
  return 0;
}
