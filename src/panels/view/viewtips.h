// The hover tooltip of a panel view. After the mouse rests 750 ms over a
// component, the whole components around the part under it are asked,
// outermost first, for a text ("Tooltip" "GetText") or a drawing
// ("Tooltip" "GetGraphic"); the events run at once on the interface thread
// under the component-tree lock, so the answer is there when the hover
// ends. A tooltip fades in and out in steps every 50 ms; while a drawn
// tooltip shows, its component is polled ("Tooltip" "GraphicPoll") at each
// step. The renderer reads the state kept here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/cmpnt/gfxcmd.h"
#include "graphics/geometry/point.h"

class BvCmpnt;
class BvCmpntPanelImage;
class BvEventObject;

namespace bvpnl {

// The whole components asked for a tooltip of `hit`, innermost first: from
// the nearest whole component at or above the part, each enclosing whole
// component that handles `getText` or, failing that, `getGraphic`.
std::vector<BvCmpnt*> TooltipCandidates(BvCmpnt* hit, BvEventObject* getText, BvEventObject* getGraphic);

// One fade step: the level after adding `step` (a fade-out that passes 0
// stops at 0; a level above 255 is held at 256).
int NextTipLevel(int level, int step);

// The lines a text tooltip shows: its node's text without the font name
// before the first '|', split at line ends.
std::vector<std::string> TipLines(const std::string& nodeText);

class ViewTips {
 public:
  static constexpr int kFadeStep = 86;
  static constexpr uint32_t kFadeMs = 50;
  static constexpr int kFadeTimer = 2;
  // The size in pixels a drawn tooltip is given.
  static constexpr float kGraphicSize = 64.0f;
  // Drawing commands that wait for a frame (a view that is not drawn
  // meanwhile) are dropped beyond this many; the next poll draws again.
  static constexpr size_t kMaxPendingCommands = 4096;

  explicit ViewTips(BvCmpntPanelImage& view);
  ~ViewTips();

  // The mouse rested at the client point: asks the components; true when
  // one answered and the tooltip shows.
  bool OnHover(int x, int y);
  // Timer 2.
  void OnFadeTimer();
  // A mouse move: more than 8 pixels from the hover point starts the fade.
  void OnMove(int x, int y);

  int Level() const { return level_; }
  int FadeStep() const { return fadeStep_; }
  bool IsGraphic() const { return graphic_; }
  // "Arial| " + text + " ": the text node's content.
  const std::string& Text() const { return text_; }
  const CPoint2D& Point() const { return point_; }
  uint32_t PartHandle() const { return part_; }
  uint32_t OwnerHandle() const { return owner_; }
  // The drawing commands the tooltip's component added since the last
  // call, as the children of a new node (null when there are none); the
  // graphics task takes them for its frame, under the component-tree lock.
  std::shared_ptr<BvCmpntGfxCmd> TakeDrawing();

 private:
  void MarkDirty();
  // Hands the state to the view's tooltip picture (level 0 hides it).
  void Publish();

  BvCmpntPanelImage& view_;
  int level_ = 0;
  int fadeStep_ = kFadeStep;
  bool graphic_ = false;
  CPoint2D point_;
  uint32_t part_ = 0;
  uint32_t owner_ = 0;
  std::string text_;
  std::unique_ptr<BvCmpntGfxCmd> gfx_;
};

}  // namespace bvpnl
