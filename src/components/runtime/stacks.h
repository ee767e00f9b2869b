// The two stacks that a component's running macros use, one record per
// component: the drawing stack behind the panel-graphics calls (where the
// drawing commands go) and the stack of event senders behind the call that
// reports who sent the event being run. Beside them, the drawing commands
// themselves, which append command nodes to the current drawing, and a
// guard that tries a timed lock.
//
// All of it is used under the component-tree lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/model/treehost.h"
#include "graphics/cmpnt/gfxcmd.h"

class BvCmpnt;
class TimedLock;

class BvCmpntRuntimeStacks {
 public:
  // One open drawing: the component drawn on (may be null), the node the
  // commands are appended to and the node that holds the pen state. Either
  // both nodes are set or all three fields are null.
  struct GfxObject {
    BvCmpnt* component = nullptr;
    BvCmpntGfxNode* target = nullptr;
    BvCmpntGfxNode* state = nullptr;
  };

  // The command kinds the drawing commands append (kClear, kCreateArea,
  // kDeleteArea, kEndDrawing, kPoint, kLine, kSmoothLine, kText, kEllipse,
  // kRectangle), by their names of graphics/cmpnt/gfxcmd.h.
  using enum BvCmpntGfxNode::Kind;

  // ---- senders ---------------------------------------------------------------
  void PushSender(uint32_t handle) { senders_.push_back(handle); }
  // The sender of the event being run; 0 when none.
  uint32_t GetSender() const { return senders_.empty() ? 0 : senders_.back(); }
  void ClearSenders() { senders_.clear(); }
  size_t SenderCount() const { return senders_.size(); }

  // ---- the drawing stack ---------------------------------------------------------
  // Pushes an entry; all null when either node is missing.
  void PushGfxObject(BvCmpnt* component, BvCmpntGfxNode* target, BvCmpntGfxNode* state);
  void PushTarget(BvCmpntGfxNode* target, BvCmpntGfxNode* state) { PushGfxObject(nullptr, target, state); }
  // The head entry (all null when the stack is empty).
  GfxObject TopGfxObject() const { return drawing_.empty() ? GfxObject{} : drawing_.back(); }
  // Removes the head entry; false (nothing done) when the stack is empty.
  bool PopGfxObject();
  size_t DrawingDepth() const { return drawing_.size(); }

  // ---- drawing commands on the calling component `c` -----------------------------
  // Each answers false only when `c` is null; a command without a current
  // drawing (or on an all-null entry) does nothing and answers true.
  // The drawing area of `target`'s shape; false when it has no shape node.
  static bool DrawCreate(BvCmpnt* c, BvCmpnt* target, int32_t width, int32_t height, bool monochrome,
                         uint32_t fill);
  static bool DrawDelete(BvCmpnt* c, BvCmpnt* target);
  // Opens a drawing on `target`'s shape (an all-null entry without target).
  static bool DrawBegin(BvCmpnt* c, BvCmpnt* target);
  // Ends the current drawing (the entry stays; the DrawEnd call pops it).
  static bool DrawEnd(BvCmpnt* c);
  static bool Clear(BvCmpnt* c);
  static bool SetColour(BvCmpnt* c, unsigned red, unsigned green, unsigned blue, unsigned alpha);
  // A colour word 0xAABBGGRR whose top byte is the transparency.
  static bool SetColourWord(BvCmpnt* c, uint32_t colour);
  static bool SetLineThickness(BvCmpnt* c, double thickness);
  static bool SetTextFont(BvCmpnt* c, const std::string& font);
  static bool SetTextScale(BvCmpnt* c, double x, double y);
  static bool DrawPoint(BvCmpnt* c, double x, double y);
  static bool DrawLine(BvCmpnt* c, double x1, double y1, double x2, double y2, bool smooth);
  static bool DrawText(BvCmpnt* c, double x, double y, const std::string& text, int32_t alignment);
  static bool DrawCircle(BvCmpnt* c, double x, double y, double radiusX, double radiusY);
  static bool DrawRect(BvCmpnt* c, double x1, double y1, double z1, double x2, double y2);
  // Gives the last command of the current drawing's shape (whichever
  // drawing appended it) the image of `source`'s shape: a copy that does not
  // own it, or no image when `source` is null or has no shape or image.
  // Nothing happens when the shape has no command yet.
  static bool SetShapeImage(BvCmpnt* c, BvCmpnt* source);

 private:
  std::vector<GfxObject> drawing_;
  std::vector<uint32_t> senders_;
};

// Tries to enter a timed lock within a time-out and releases it at the end
// of the block when it did.
class TimedLockTryGuard {
 public:
  TimedLockTryGuard(TimedLock& lock, uint32_t timeoutMs);
  ~TimedLockTryGuard();
  TimedLockTryGuard(const TimedLockTryGuard&) = delete;
  TimedLockTryGuard& operator=(const TimedLockTryGuard&) = delete;
  bool Entered() const { return entered_; }

 private:
  TimedLock& lock_;
  bool entered_;
};
