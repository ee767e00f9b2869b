// One frame of the data recorder's picture, drawn through a drawing
// context: every group as a stack of bands, one band per stream, each with
// its gradient, frame, trace (newest sample at the right edge), time
// markers, overlay packets, the crosshair under the mouse and the hover
// read-out: the owner component's overlay box (asked through ScopeHover,
// never waited for) or the built-in period measurement.
//
// Groups and streams are fetched under the recorder's lock one entry at a
// time and drawn with the lock let go; a stream's packet list is walked
// with the lock held. The rings are read without the lock: the recorder
// writes them only when it samples, on the thread that draws.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/geometry/point.h"

class BvText3D;
class ChipStateTable;
class GfxContext;

namespace bvscope {
class BvScopeGroup;
class BvScopeManager;
class BvScopeStream;
}  // namespace bvscope

namespace bvpnl {

// What the hover read-out asks the stream's owner component
// ("DataRecorder"/"Overlay") and what it answered.
struct HoverQuestion {
  uint32_t owner = 0;   // the group's owner component handle
  uint32_t stream = 0;  // StreamH
  int32_t time = 0;     // TimeOffset: ticks relative to now
  float unit = 0;       // UnitValue: 0 at the bottom of the trace, 1 at the top
  bool operator==(const HoverQuestion&) const = default;
};
struct HoverAnswer {
  HoverQuestion question;
  int32_t result = 0;  // the handler's result; 0: not claimed
  int32_t overlayOffset = 0;
  int32_t overlaySize = 0;
  std::string info;
};

// How the picture reaches the owner components. Ask never waits: the
// answer comes later (through the event dispatcher) and Answer gives the
// newest one for the question's stream and time. An owner that does not
// handle the event answers 0, as one that declines.
class ScopeHover {
 public:
  virtual ~ScopeHover() = default;
  virtual void Ask(const HoverQuestion& question) = 0;
  // False while no answer for that stream and time has come.
  virtual bool Answer(const HoverQuestion& question, HoverAnswer& answer) = 0;
};

// The simulation's state the picture reads: the current tick and the
// device's value histories (null without a simulation).
struct ScopeSimState {
  bool present = false;
  uint64_t now = 0;
  const ChipStateTable* ports = nullptr;
  const ChipStateTable* analogs = nullptr;
};

struct ScopeFrameInputs {
  int width = 0;   // client width W
  int height = 0;  // client height H
  unsigned band = 50;  // band height D in pixels, at least 1
  // The mouse in client pixels; `mouseInside` false: the pointer is over
  // neither the picture nor its pane.
  int mouseX = 0, mouseY = 0;
  bool mouseInside = false;
  int scrollPosition = 0;  // the pane's vertical bar, in pixels
  int scrollPage = 0;
  double markers[2] = {0, 0};  // ticks before now
  uint32_t markerHighlight = 0;
  uint32_t faceColour = 0xF0F0F0;  // packed
  uint64_t now = 0;  // the tick of this frame
  ScopeSimState sim;
  ScopeHover* hover = nullptr;
};

// Half the span the picture shows, in ticks (the ring's 512 columns at the
// recorder's sample step); 0 without a recorder.
double ShownHalfSpan(const bvscope::BvScopeManager* manager);

// Draws in layers across the bands, each layer one vertex batch where the
// bands' contents share their state: the bands' gradients, their frames,
// the traces (one strip per band, on the band's transform), both marker
// passes, and the packets' fills and outlines; the labels and the hovered
// band's read-out follow. The batches' storage is kept between frames.
class ScopeFrameRenderer {
 public:
  // Draws the frame on `gc` (its surface current); `text` may be null (no
  // labels). Answers the number of stream bands drawn.
  int DrawFrame(GfxContext& gc, BvText3D* text, bvscope::BvScopeManager& manager, const ScopeFrameInputs& in);

 private:
  struct Cursor {
    double x = -10, y = 10;
  };
  // One stream band of the frame: its row in the stack (0 at the top) and
  // the cursor in its trace's coordinates.
  struct Band {
    bvscope::BvScopeGroup* group = nullptr;
    bvscope::BvScopeStream* stream = nullptr;
    int row = 0;
    Cursor cursor;
    bool light = false;
  };
  struct Label {
    std::string text;
    double x = 0, y = 0;
    double grey = 0;
  };
  // A batch of vertices, with a colour each or all in the current colour.
  struct Batch {
    std::vector<CPoint3D> vertices;
    std::vector<CPoint4D> colours;
    void Clear() {
      vertices.clear();
      colours.clear();
    }
    void Add(double x, double y, const CPoint4D& colour) {
      vertices.emplace_back(x, y, 0);
      colours.push_back(colour);
    }
    void Add(double x, double y) { vertices.emplace_back(x, y, 0); }
    void Draw(GfxContext& gc, int mode) const;
    void DrawPlain(GfxContext& gc, int mode) const;
  };

  void CollectPackets(bvscope::BvScopeManager& manager, const Band& band, double half, double offset,
                      const ScopeFrameInputs& in);
  void DrawTrace(GfxContext& gc, const bvscope::BvScopeStream& stream);
  void DrawHover(GfxContext& gc, BvText3D* text, bvscope::BvScopeManager& manager, const Band& band,
                 const ScopeFrameInputs& in);
  void DrawLabel(BvText3D* text, const std::string& label, double x, double y, uint32_t flags,
                 double grey, const ScopeFrameInputs& in, double yScale = 1);

  double q_ = 0.78;  // the trace's scale inside its band
  std::vector<Band> bands_;
  Batch backgrounds_, frames_, markersThick_, markersThin_, packetFills_, packetLines_;
  std::vector<Label> labels_;
};

}  // namespace bvpnl
