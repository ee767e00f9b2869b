/*
 * Asks the components around the resting mouse for a tooltip and fades it in and out. OnHover
 * collects the candidates, takes a text or a drawing from them and sets the level that starts the
 * fade. OnFadeTimer then moves the level one step per tick, and OnMove turns its sign so that the
 * same steps count down to 0. Publish passes the state to the view. Drawing commands gather under
 * gfx_, which is filled and emptied under the component-tree lock, until TakeDrawing moves them
 * out.
 */
#include "panels/view/viewtips.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/lock/timedlock.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/graphics/mangfx.h"
#include "components/graphics/picking.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/treewait.h"
#include "components/runtime/stacks.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "panels/view/panelimage.h"

namespace bvpnl {

namespace {

constexpr double kPickTolerance = 1.0;
constexpr size_t kTipTextRoom = 1023;

BvEventDispatcher* DispatcherOf(BvCmpntMan* manager) { return manager != nullptr ? manager->Dispatcher() : nullptr; }

// The three values of a drawing request: the part, then the size twice.
void GraphicArgs(BVE_Var (&args)[3], uint32_t part, float size) {
  args[0] = BVE_Var(bve::kTypeHandle, BVE_Value(part));
  args[1] = BVE_Var(size);
  args[2] = BVE_Var(size);
}

// The first command of a drawn tooltip: the picture cleared to white.
void AddWhiteClear(BvCmpntGfxCmd& node) {
  if (BvCmpntGfxCmd* clear = node.AddCmd(&node, BvCmpntGfxCmd::kClear)) {
    clear->fillColour = CPoint4D(1, 1, 1, 1);
    clear->lineColour = CPoint4D(1, 1, 1, 1);
  }
}

// Commands no frame took (the view is not drawn) are not kept without
// bound: past the limit they are dropped and the picture starts over.
void LimitPending(BvCmpntGfxCmd& node) {
  size_t pending = 0;
  for (const BvCmpntGfxCmd* c = node.firstChild; c != nullptr; c = c->next) ++pending;
  if (pending <= ViewTips::kMaxPendingCommands) return;
  BvCmpntGfxCmd* list = node.firstChild;
  // The node lets go of the list before the commands are freed, so it holds no pointer to a freed
  // one.
  node.ForgetChildren();
  while (list != nullptr) {
    BvCmpntGfxCmd* next = list->next;
    list->next = nullptr;
    node.FreeCmd(list);
    list = next;
  }
  AddWhiteClear(node);
}

// Sends a drawing request with the tooltip's node as the drawing: the
// drawing calls of the component's macro append their commands to it. The
// integer result.
uint32_t SendGraphic(BvEventDispatcher& dispatcher, BvCmpnt* component, BvEventObject* event, uint32_t part,
                     BvCmpntGfxCmd& node) {
  BVE_Var args[3];
  GraphicArgs(args, part, ViewTips::kGraphicSize);
  BVE_Var result(bve::kTypeU32, BVE_Value(uint32_t(0)));
  LimitPending(node);
  BvCmpntRuntimeStacks& stacks = component->RuntimeStacks();
  // Push and pop stay paired around the send, or later drawing calls of this component could still
  // land in the tooltip's node.
  stacks.PushGfxObject(component, &node, &node);
  dispatcher.SendRaw(part, component, event, &result, 3, args);
  stacks.PopGfxObject();
  return static_cast<uint32_t>(result.GetSignedAny(0, false, false));
}

}  // namespace

std::vector<BvCmpnt*> TooltipCandidates(BvCmpnt* hit, BvEventObject* getText, BvEventObject* getGraphic) {
  std::vector<BvCmpnt*> out;
  BvCmpnt* c = hit;
  while (c != nullptr && !c->IsComponent()) c = c->Parent();
  for (; c != nullptr; c = c->Parent()) {
    if (!c->IsComponent()) continue;
    // A null event counts as not handled. The list runs innermost first, and OnHover walks it
    // backwards.
    const bool text = getText != nullptr && c->FindEventHandler(getText, 0) != nullptr;
    if (text || (getGraphic != nullptr && c->FindEventHandler(getGraphic, 0) != nullptr)) out.push_back(c);
  }
  return out;
}

int NextTipLevel(int level, int step) {
  int next = level + step;
  // With step 86 a fade-out goes from -256 to -170, -84 and then 2, which becomes 0; level 0
  // itself stays 0. A fade-in goes from 86 to 172 and then 258, held at 256.
  if (next > 0 && next <= step) next = 0;
  if (next > 255) next = 256;
  return next;
}

std::vector<std::string> TipLines(const std::string& nodeText) {
  // Without a bar the whole text is used. "Arial| Pump\r\nOn " gives " Pump" and "On ": the spaces
  // stay, the carriage return goes. An empty text gives one empty line.
  const size_t bar = nodeText.find('|');
  const std::string text = bar == std::string::npos ? nodeText : nodeText.substr(bar + 1);
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    const size_t end = text.find('\n', from);
    std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

ViewTips::ViewTips(BvCmpntPanelImage& view) : view_(view), gfx_(std::make_unique<BvCmpntGfxCmd>()) {}

ViewTips::~ViewTips() = default;

void ViewTips::Publish() {
  TipPicture picture;
  picture.level = level_;
  if (level_ != 0) {
    picture.graphic = graphic_;
    picture.x = point_.x;
    picture.y = point_.y;
    if (graphic_) {
      picture.size = kGraphicSize;
    } else {
      picture.lines = TipLines(text_);
    }
  }
  view_.SetTipPicture(picture);
}

void ViewTips::MarkDirty() {
  if (BvCmpntMan* manager = view_.manager_) {
    manager->MarkLayerDirty(view_.GetPanelKind());
    manager->RaiseRedrawRequest();
  }
}

bool ViewTips::OnHover(int x, int y) {
  BvCmpntMan* manager = view_.manager_;
  BvEventDispatcher* dispatcher = DispatcherOf(manager);
  if (manager == nullptr || dispatcher == nullptr) return false;
  const CRay3D ray = manager->Gfx().GetViewRay(&view_, x, y);
  bvcmp::HitPoint hit;
  if (!bvcmp::HitTestNearest(*manager, view_.GetPanelKind(), ray, true, hit, 0.0, kPickTolerance) ||
      hit.component == nullptr)
    return false;

  // No tooltip while a macro keeps the tree.
  bvcmp::TreeHold tree(manager->TreeLock());
  if (!tree) return false;
  BvEventObject* getText = FindEvent("Tooltip", "GetText");
  BvEventObject* getGraphic = FindEvent("Tooltip", "GetGraphic");
  // A new drawing, with the drawing state of a new one.
  gfx_ = std::make_unique<BvCmpntGfxCmd>();
  AddWhiteClear(*gfx_);
  const std::vector<BvCmpnt*> candidates = TooltipCandidates(hit.component, getText, getGraphic);
  // The part that was hit, not the candidate, is named in each request, so an outer component can
  // answer for a part inside it.
  const uint32_t part = hit.component->GetHandle();
  uint32_t result = 0;
  BvCmpnt* asked = nullptr;
  graphic_ = false;
  // The first nonzero result ends the search. A candidate is asked for a drawing only when its
  // text request gave 0.
  for (auto it = candidates.rbegin(); it != candidates.rend() && result == 0; ++it) {
    BvCmpnt* candidate = *it;
    asked = candidate;
    // The text is the handler's to fill: an empty text with room for a
    // tooltip, by reference.
    BVE_Var args[2] = {BVE_Var(bve::kTypeHandle, BVE_Value(part)), BVE_Var(std::string(kTipTextRoom, '\0'))};
    args[1].AddFlags(bve::kVarAssigned);
    BVE_Var value(bve::kTypeU32, BVE_Value(uint32_t(0)));
    dispatcher->SendRaw(part, candidate, getText, &value, 2, args);
    result = static_cast<uint32_t>(value.GetSignedAny(0, false, false));
    if (result == 0) {
      result = SendGraphic(*dispatcher, candidate, getGraphic, part, *gfx_);
      graphic_ = true;
    } else {
      std::string text = args[1].ToString();
      // Cuts at the first NUL, as a handler may fill just the start of the room: "Pump" leaves
      // four characters, and text_ becomes "Arial| Pump ".
      text.resize(std::strlen(text.c_str()));
      if (text.empty()) break;
      text_ = "Arial| " + text + " ";
      graphic_ = false;
    }
  }
  if (asked == nullptr || result == 0) return false;
  // Handles are kept, not pointers, because the component may be gone by the next tick.
  part_ = part;
  owner_ = asked->GetHandle();
  point_ = CPoint2D(x, y);
  // A new tooltip starts at 86. One still showing keeps its strength: -170 in a fade-out becomes
  // 170 and rises from there.
  level_ = std::max(std::abs(level_), fadeStep_);
  view_.SetViewCursor(0);
  if (view_.IsWindow()) view_.SetTimer(kFadeTimer, kFadeMs);
  Publish();
  MarkDirty();
  return true;
}

void ViewTips::OnFadeTimer() {
  level_ = NextTipLevel(level_, fadeStep_);
  // The poll goes out while fading in, at full level and while fading out. Without the tree lock
  // it is skipped, but the fade goes on.
  if (level_ != 0 && graphic_) {
    BvCmpntMan* manager = view_.manager_;
    BvEventDispatcher* dispatcher = DispatcherOf(manager);
    if (manager != nullptr && dispatcher != nullptr) {
      bvcmp::TreeHold tree(manager->TreeLock());
      // A component removed since the hover is not found: no poll.
      if (BvCmpnt* owner = tree ? CmpntFromHandle(owner_) : nullptr)
        SendGraphic(*dispatcher, owner, FindEvent("Tooltip", "GraphicPoll"), part_, *gfx_);
    }
  }
  // The timer is set again at full level too, which keeps the polls coming. At 0 it is not set
  // again, and Publish hides the tooltip.
  if (level_ != 0) {
    if (view_.IsWindow()) view_.SetTimer(kFadeTimer, kFadeMs);
  }
  Publish();
  MarkDirty();
}

std::shared_ptr<BvCmpntGfxCmd> ViewTips::TakeDrawing() {
  BvCmpntMan* manager = view_.manager_;
  if (manager == nullptr) return nullptr;
  bvcmp::TreeHold tree(manager->TreeLock());
  if (!tree || gfx_->firstChild == nullptr) return nullptr;
  // The commands are moved, not copied: gfx_ forgets the list once the new node has it, so that
  // two nodes never hold the same commands. Later polls append to an empty list.
  auto drawing = std::make_shared<BvCmpntGfxCmd>();
  drawing->firstChild = gfx_->firstChild;
  drawing->lastChild = gfx_->lastChild;
  gfx_->ForgetChildren();
  return drawing;
}

void ViewTips::OnMove(int x, int y) {
  if (level_ == 0) return;
  // Squares are compared: a move by (6, 5) gives 61 and keeps the tooltip, (6, 6) gives 72 and
  // starts the fade.
  const double dx = x - point_.x, dy = y - point_.y;
  if (dx * dx + dy * dy <= 64) return;
  view_.SetViewCursor(-1);
  // A negative level means fading out, and abs keeps a fade under way from turning back. The
  // redraw is left to the next tick.
  level_ = -std::abs(level_);
  Publish();
}

}  // namespace bvpnl
