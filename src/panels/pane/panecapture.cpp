// Pictures and meshes of a pane's view, rendered and exported by the
// component manager's graphics task.
#include "archive/archive.h"
#include "archive/guid.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "graphics/context/modelexport.h"
#include "graphics/mesh/meshmodel.h"
#include "graphics/view/viewcontext.h"
#include "panels/pane/cmpntpanel.h"
#include "panels/view/viewcapture.h"
#include "panels/view/viewexport.h"

namespace bvpnl {

bool BvCmpntPanel::RenderScaled(int width, int height, const CQuaternion& orientation, const CPoint3D& eye,
                                double distance, double perspective, int32_t layer, bvgfx::CImage& image) {
  BvCmpntMan* manager = Manager();
  // Without a manager this stays empty and is still passed on, leaving that case to the free
  // function.
  RenderToImage render;
  if (manager != nullptr) {
    render = [manager](int w, int h, const CMatrix4D& view, int32_t l, double p, double d, bvgfx::CImage& out) {
      // Perspective comes before distance here, the reverse of this method's own parameters; both
      // are doubles, so a swap would compile unnoticed.
      return manager->Gfx().RequestSnapshot(w, h, view, l, out, p, d);
    };
  }
  // The qualifier is needed: inside the class the plain name finds this member and hides the free
  // function.
  return bvpnl::RenderScaled(render, width, height, orientation, eye, distance, perspective, layer, image);
}

bool BvCmpntPanel::CaptureImage(int width, int height, bvgfx::CImage& image) {
  PaneView* view = GetView(m_nCurrentView < 4 ? m_nCurrentView : 0);
  if (view == nullptr) {
    MakeEmptyCapture(image, width, height);
    return false;
  }
  if (width == -1 || height == -1) {
    const RECT client = view->ViewWindow().GetClientRect();
    // Each side is replaced on its own: -1 x 200 on a client area 640 wide gives 640 x 200.
    if (width == -1) width = client.right - client.left;
    if (height == -1) height = client.bottom - client.top;
  }
  CQuaternion orientation;
  CPoint3D eye;
  double distance = 0, perspective = 0;
  // Before the view has a drawing context, the default orientation and a distance and perspective
  // of 0 are used.
  if (const BvCmpntGfxCtxt* context = view->GfxContext()) {
    orientation = context->GetOrientation();
    eye = context->GetEye();
    distance = (context->GetTarget() - eye).Length();
    perspective = context->perspective;
  }
  const int32_t layer = view->GetPanelKind() == 1 ? 1 : 0;
  return RenderScaled(width, height, orientation, eye, distance, perspective, layer, image);
}

bool BvCmpntPanel::ExportViewMesh(CBvArchive& archive, int flag, int slot) {
  // Has to come before the range check, which would turn -1 into slot 0 instead of the current
  // view.
  if (slot == -1) slot = static_cast<int>(m_nCurrentView);
  if (slot < 0 || slot > 3) slot = 0;
  PaneView* view = GetView(static_cast<unsigned>(slot));
  BvCmpntMan* manager = Manager();
  if (view == nullptr || manager == nullptr) return false;
  GfxMeshLists lists;
  if (!manager->Gfx().RequestModelExport(view->GetPanelKind() == 1 ? 1 : 0, flag != 0, lists)) return false;
  if (!MergeDuplicateRecords(lists)) return false;
  BvMeshModel model;
  MeshModelFromLists(lists, model);
  model.SetGuid(NewGuidString());
  // Opened only after the steps that can return false, so a failed export leaves no started
  // element in the archive.
  CBvArchiveBlock block(archive, "model");
  model.Serialize(archive);
  return true;
}

}  // namespace bvpnl
