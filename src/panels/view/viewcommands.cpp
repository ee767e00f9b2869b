/*
 * Handles the command ids of a panel view. Each id is first classified: some are not taken and go
 * back to the caller, some are swallowed, and the rest are carried out in one switch. Camera
 * commands work on the drawing context under the manager's task lock, while commands that change
 * components hold the tree lock instead. An action that stops early inside the switch still counts
 * as handled and still asks for a frame.
 */
#include "panels/view/viewcommands.h"

#include <algorithm>
#include <atomic>

#include "base/lock/timedlock.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/treewait.h"
#include "components/model/treewalk.h"
#include "graphics/view/viewcontext.h"
#include "panels/view/panelimage.h"
#include "panels/view/viewsettings.h"

namespace bvpnl {

namespace {

std::atomic<PropertiesPaneAccess*> propertiesPane{nullptr};

bool InRange(uint32_t id, uint32_t first, uint32_t last) { return id >= first && id <= last; }

}  // namespace

// The previous pointer is returned, so a caller can put it back later. Only the pointer swap is
// atomic; nothing here owns or deletes the object.
PropertiesPaneAccess* SetPropertiesPaneAccess(PropertiesPaneAccess* access) { return propertiesPane.exchange(access); }
PropertiesPaneAccess* GetPropertiesPaneAccess() { return propertiesPane.load(); }

bool IsCameraCommand(uint32_t id) {
  // These are the ids that a locked camera blocks. Restoring the camera and the presets are not
  // among them.
  return id == cmd::kLookAtOrigin || id == cmd::kZoomOut || id == cmd::kCameraBack || id == cmd::kZoomDrag ||
         id == cmd::kRecentre;
}

ViewCommandKind ClassifyViewCommand(uint32_t id) {
  using cmd::kPresetCount;
  switch (id) {
    case cmd::kLookAtOrigin:
    case cmd::kZoomOut:
    case cmd::kCameraBack:
    case cmd::kRestoreCamera:
    case cmd::kZoomDrag:
    case cmd::kRecentre:
    case cmd::kDisableLayer:
    case cmd::kEnableLayer:
    case cmd::kShowProperties: return ViewCommandKind::kAction;
    case cmd::kOverlayFirst:
    case 57604: case 20667: case 20668: case 20394: case 9328: case 21152: case 21061: case 20769: case 20770:
    case 20771:
    case 20992: case 20882: case 20932: case 20933: case 20934:
      return ViewCommandKind::kIgnored;
    case 20873: case 20874: case 21001: case 233: case 235:
      return ViewCommandKind::kIgnoredUnderTreeLock;
    default:
      break;
  }
  // InRange includes both ends, so the last id is first + count - 1.
  if (InRange(id, cmd::kStorePresetFirst, cmd::kStorePresetFirst + kPresetCount - 1) ||
      InRange(id, cmd::kRecallPresetFirst, cmd::kRecallPresetFirst + kPresetCount - 1))
    return ViewCommandKind::kAction;
  if (InRange(id, 9465, 9555) || InRange(id, 9329, 9348)) return ViewCommandKind::kIgnored;
  return ViewCommandKind::kNotTaken;
}

}  // namespace bvpnl

namespace {

// Every component below `root` (and `root` itself with `withRoot`) on
// `layer` is enabled or disabled for picking and collisions.
void SetLayerEnabled(BvCmpnt* root, int32_t layer, bool enabled, bool withRoot) {
  if (root == nullptr) return;
  if (withRoot && root->GetLayer() == layer) root->SetPickable(enabled);
  for (BvCmpnt* n = root->FirstChild(); n != nullptr; n = bvcmp::NextBelow(n, root))
    if (n->GetLayer() == layer) n->SetPickable(enabled);
}

}  // namespace

bool BvCmpntPanelImage::OnViewCommand(uint32_t id) {
  using bvpnl::ViewCommandKind;
  const ViewCommandKind kind = bvpnl::ClassifyViewCommand(id);
  if (kind == ViewCommandKind::kNotTaken) return false;
  if (kind == ViewCommandKind::kIgnored) return true;
  if (kind == ViewCommandKind::kIgnoredUnderTreeLock) {
    // The hold lasts only for this statement: the tree lock is asked for and given back before the
    // command is reported as handled.
    if (manager_ != nullptr) bvcmp::TreeHold tree(manager_->TreeLock());
    return true;
  }
  // A blocked camera command returns true, so it is swallowed and not offered elsewhere. Past this
  // check, the camera cases below can use m_pCtxt without testing it again.
  const bool locked = m_pPanel != nullptr && m_pPanel->CameraLocked();
  // Re-centring moves components, not the camera: it needs no context.
  if (bvpnl::IsCameraCommand(id) && (locked || (m_pCtxt == nullptr && id != cmd::kRecentre))) return true;
  const int32_t layer = GetPanelKind();

  switch (id) {
    case cmd::kLookAtOrigin: {
      ScopedLock task(manager_->TaskLock());
      // The history entry is made before the move, so that the camera-back command can return to
      // the old view.
      m_pCtxt->PushCameraHistory();
      m_pCtxt->CentreOn(bvpnl::kCameraMinimum, CPoint3D(0, 0, 0));
      break;
    }
    case cmd::kZoomOut: {
      ScopedLock task(manager_->TaskLock());
      m_pCtxt->PushCameraHistory();
      m_pCtxt->CompleteTransition();
      const CRay3D ray(m_pCtxt->GetEye(), m_pCtxt->GetTarget());
      double width = 0, height = 0;
      m_pCtxt->GetViewSize(width, height);
      // The eye goes back along the present line of sight, measured from the target: a view 800
      // wide puts it 800 times the ray's direction behind it. The 1.0 keeps it off the target when
      // the width is zero.
      m_pCtxt->SetEye(ray.end - ray.direction * std::max(1.0, width), bvpnl::kCameraMinimum, false, false, nullptr);
      break;
    }
    case cmd::kCameraBack: {
      ScopedLock task(manager_->TaskLock());
      m_pCtxt->UndoCamera();
      break;
    }
    case cmd::kRestoreCamera: {
      // The transition is completed even if the wait times out; only the unlock depends on having
      // entered.
      const bool entered = manager_ != nullptr && manager_->TaskLock().TryEnter(500);
      if (m_pCtxt != nullptr) m_pCtxt->CompleteTransition();
      if (entered) manager_->TaskLock().Unlock();
      break;
    }
    case cmd::kZoomDrag: {
      StartZoomDrag(ScreenToClient(bvui::GetCursorPos()));
      break;
    }
    case cmd::kRecentre: {
      if (manager_ == nullptr) break;
      bvcmp::TreeHold tree(manager_->TreeLock());
      // Without the tree lock the root stays null and nothing is moved.
      BvCmpnt* root = tree ? manager_->GetRoot() : nullptr;
      if (root == nullptr) break;
      BvCmpntBox box;
      root->GetBoundingBox(box, true, 0, 0);
      // A box centred at (10, 0, 4) gives the offset (-10, 0, -4). Each direct child on the layer
      // gets the same offset, so they keep their places relative to each other.
      const CPoint3D offset = -box.centre;
      for (BvCmpnt* c = root->FirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->GetLayer() != layer) continue;
        const CPoint3D p = c->GetWorldPositionRecord().Position() + offset;
        c->SetWorldPosition(p.x, p.y, p.z);
      }
      manager_->InvalidateSubtree(root);
      manager_->PurgeDeadViews();
      break;
    }
    case cmd::kDisableLayer:
    case cmd::kEnableLayer: {
      if (manager_ == nullptr) break;
      {
        bvcmp::TreeHold tree(manager_->TreeLock());
        if (!tree) break;
        BvCmpnt* root = manager_->GetRoot();
        // The last argument includes the root only when enabling; disabling leaves the root's own
        // state alone.
        SetLayerEnabled(root, layer, id == cmd::kEnableLayer, id == cmd::kEnableLayer);
        if (root != nullptr) manager_->InvalidateSubtree(root);
      }
      // The tree hold has ended with the block above, so the layer is marked and the redraw
      // requested without it.
      manager_->MarkLayerDirty(layer);
      manager_->Gfx().RequestRedraw(false);
      break;
    }
    case cmd::kShowProperties:
      if (bvpnl::PropertiesPaneAccess* pane = bvpnl::GetPropertiesPaneAccess()) pane->ShowPropertiesPane();
      break;
    default: {
      // Camera presets of the 3D view: store the working camera, or recall
      // one (it becomes the saved camera and the view moves there).
      if (layer != bvpnl::kPanel3D || m_pCtxt == nullptr) break;
      // Only preset ids get this far, as classification has filtered the others. An id that is not
      // a store is therefore a recall, and k lies between 0 and kPresetCount - 1.
      if (id >= cmd::kStorePresetFirst && id < cmd::kStorePresetFirst + cmd::kPresetCount) {
        const int k = static_cast<int>(id - cmd::kStorePresetFirst);
        bvpnl::CameraKey key;
        // Storing reads the current camera, while recalling writes the destination and lets the
        // transition carry the view there.
        key.orientation = m_pCtxt->current.orientation;
        key.eye = m_pCtxt->current.eye;
        key.target = m_pCtxt->current.target;
        bvpnl::SetCameraKey(k, key);
      } else {
        const int k = static_cast<int>(id - cmd::kRecallPresetFirst);
        const bvpnl::CameraKey key = bvpnl::GetCameraKeys()[static_cast<size_t>(k)];
        ScopedLock task(manager_->TaskLock());
        // Any running transition is finished before the destination is overwritten, so the new one
        // starts from a settled camera.
        m_pCtxt->CompleteTransition();
        m_pCtxt->destination.orientation = key.orientation;
        m_pCtxt->destination.eye = key.eye;
        m_pCtxt->destination.target = key.target;
        m_pCtxt->BeginTransition(true, false);
      }
      break;
    }
  }
  AskForFrame();
  return true;
}
