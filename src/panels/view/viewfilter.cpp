/*
 * Filters a view window's input: it answers drags without files itself and dispatches Escape
 * directly to the window, leaving other keys to the usual path.
 */
#include "panels/view/viewfilter.h"

#include <memory>

#include "platform/sys/keyboard.h"
#include "ui/win/inputfilter.h"
#include "ui/win/window.h"

namespace bvpnl {

namespace {

class ViewFilter : public bvui::InputFilter {
 public:
  bool OnDrag(bvui::Window&, bvui::DragStage stage, bool carriesFiles, uint32_t& effect) override {
    if (carriesFiles) return false;
    effect = stage == bvui::DragStage::kDrop ? DROPEFFECT_NONE : DROPEFFECT_LINK;
    return true;
  }
  bool OnKey(bvui::Window& view, uint32_t msg, WPARAM key, LPARAM) override {
    if (key != VK_ESCAPE || !view.IsWindow()) return false;
    const bool down = msg == WM_KEYDOWN;
    // The key data is built anew: repeat count 1 and scan code 1, with the two top bits set for a
    // release.
    bvui::DispatchToWindow(view, msg, VK_ESCAPE, down ? LPARAM(0x00010001) : LPARAM(0xC0010001));
    return true;
  }
};

}  // namespace

bool InstallViewFilter(bvui::Window& view) { return bvui::InstallInputFilter(view, std::make_unique<ViewFilter>()); }

}  // namespace bvpnl
