// The drawing of a panel view inside the component manager's frame: the
// view's passes 0 to 7 (frame set-up, background and lighting, table and
// shadows, and the aids drawn over the scene), all on the drawing context
// the manager's frame passes.
//
// A frame of one view, as ManagerGfx::RenderView runs it: pass 1 set-up,
// then the manager applies the projection; pass 2 lighting and background
// (else the manager clears); pass 3 origin cross, wireframe and the
// shadow-mapped scene (else the manager replays the layer's scene); pass 4
// links, grid, table and planar shadows; pass 5 diagnostic markers (true
// hides the edit overlays); pass 6 rubber band and the line state of the
// outlines; pass 7 ruler, tooltip picture, placement preview and overlay
// points. Pass 0 comes from the graphics task between frames.
//
// The renderer runs on the graphics task. What it reads of the view and
// the pane is handed to it once a frame as FrameInputs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/model/position.h"
#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "graphics/mesh/texture.h"
#include "graphics/view/viewcontext.h"
#include "panels/view/viewsettings.h"
#include "platform/gfx/bitmap.h"

class BvCmpntGfx;
class BvCmpntGfxCmd;
class BvCmpntMan;
class GfxContext;

namespace bvpnl {

// The preview of a component being placed.
struct Placement {
  bool active = false;
  CPoint3D position;
  double scale = 1.0;
  CQuaternion orientation;
  CMatrix4D transform;
  std::string name;
};

// The tooltip picture drawn over a view: the picture a component drew into
// the tooltip texture, or lines of text, shown at `level` / 256 of its size.
struct TipPicture {
  int level = 0;  // 0: none; its magnitude counts, up to 256
  bool graphic = false;
  double x = 0, y = 0;  // the tooltip's window point
  std::vector<std::string> lines;  // a text tooltip
  // A drawn tooltip: the side in pixels of the square its component was
  // told to draw in, the part of the texture shown (0: the whole texture).
  double size = 0;
};

// What one frame of a view reads of the view, its pane and the settings.
struct FrameInputs {
  int32_t kind = kPanel3D;
  PanelSettings settings = DefaultSettings(kPanel3D);
  int32_t shadows = 0;  // 0 while the view is being resized
  int32_t detail = 7;
  bool loadingSettings = false;
  bool showGrid = false;
  bool runMode = false;
  uint32_t diagnostics = 0;
  int32_t dragMode = 0;
  double zoomRect[4] = {};
  Placement placement;
  TipPicture tip;
  // What a drawn tooltip's component drew since the last frame: the
  // children of this node, in order (null: nothing new). Pass 1 draws them
  // into the tooltip texture, over what the earlier frames drew.
  std::shared_ptr<BvCmpntGfxCmd> tipDrawing;
  // The component manager's marker (drawn with diagnostic flag 4).
  BvCmpntPosition marker;
};

// The lights of a frame.
struct LightState {
  double farLimit = 0;
  double lightDistance = 300;
  CPoint3D eye, camAxis, keyLight, spotDir, highLight, light0Pos, light1Pos, shadowLight;
  double spec0 = 0, spec1 = 0, diff0 = 0, diff1 = 0, ambient0 = 0;
  double matSpecular = 0, matShininess = 0;
  double spotCutoff = 180;
};

// The lights for a lighting mode: `right`, `up` and `back` are the camera's
// axes in world coordinates.
LightState ComputeLights(int32_t mode, int32_t brightness, int32_t detail, const CPoint3D& eye,
                         const CPoint3D& target, const CPoint3D& right, const CPoint3D& up, const CPoint3D& back,
                         double farLimit);
// Loads the intensities (halved for the shadowed pass of shadow mapping).
void ApplyLightParameters(GfxContext& gc, const LightState& lights, bool halved);
// Loads the positions and, in modes 1 and 2, light 1's spot direction.
void ApplyLightPositions(GfxContext& gc, const LightState& lights, int32_t mode);

// The side of the table: (far - near) x (percent / 100)^2.
double TableSide(double nearLimit, double farLimit, double percent);
// The projection along `light` onto the plane z = 0 (identity when the
// light runs parallel to the plane).
CMatrix4D ShadowMatrix(const CPoint3D& light);
// Half the brightness of each channel of a packed colour.
inline uint32_t ShadowColour(uint32_t base) { return (base >> 1) & 0x7F7F7Fu; }
// The ruler's step for `worldPer32Pixels` (the world length of 32 pixels):
// the first of 0.1, 1, 2, 5, 10, 20, 50, 100 above it, else 200; 10 for a
// view without a size.
double RulerStep(double worldPer32Pixels, bool hasSize);

// One tick of the 2D ruler, in window pixels: a line, and for a labelled
// major tick the label's point and value.
struct RulerMark {
  CPoint2D from, to;
  bool major = false;
  bool label = false;
  CPoint2D labelAt;
  int value = 0;
};
// The ticks of both bands of a view's ruler (the horizontal band first).
std::vector<RulerMark> RulerMarks(const BvCmpntGfxCtxt& context);

// Where the tooltip picture goes: its centre and half extents in the window
// projection's coordinates (origin at the view's centre, y up), kept inside
// the view. `width` and `height` are the picture's size at full level.
struct TipPlacement {
  double centreX = 0, centreY = 0;
  double halfWidth = 0, halfHeight = 0;
  double scaleX = 0, scaleY = 0;  // of the picture's own size
};
TipPlacement PlaceTip(const TipPicture& tip, double width, double height, double viewWidth, double viewHeight);

class PanelRenderer {
 public:
  PanelRenderer() = default;
  PanelRenderer(const PanelRenderer&) = delete;
  PanelRenderer& operator=(const PanelRenderer&) = delete;
  ~PanelRenderer();

  // One pass of a frame (see above) on `gc`; true when the view handled it.
  bool Render(GfxContext& gc, BvCmpntGfxCtxt& context, int pass, const FrameInputs& in, BvCmpntMan* manager);

  // The next frame rebuilds the background and the lights.
  void Invalidate() {
    backgroundReady_.store(false);
    detail_.store(~GetDetailLevel());
  }
  bool BackgroundReady() const { return backgroundReady_.load(); }
  const LightState& Lights() const { return lights_; }
  // The overlay points of the last 3D frame.
  std::vector<BvCmpntGfxCtxt::OverlayPoint> OverlayPoints() const;
  // Frees the drawing resources on `gc` (on the graphics task, surface
  // current).
  void ReleaseGl(GfxContext& gc);
  // Hands over the textures the renderer made, for a thread without a
  // surface: the returned work frees them on the context it is given where
  // a surface is current (the graphics task's release queue). Dropped
  // without running, it leaves them to their GL context.
  std::function<void(GfxContext&)> TakeGlObjects();

  // Reads the background picture of a name (without one: the component
  // manager's file lookup from the panel's root).
  using ImageLoader = std::function<bool(const std::wstring& name, bvgfx::CImage& image)>;
  void SetImageLoader(ImageLoader loader) { imageLoader_ = std::move(loader); }
  // Draws the overlays of the scene: the preview transform (null: none),
  // the colour and the offset in window pixels; fills the context's
  // overlay points (without one: the axes gizmo of the graphics).
  using OverlayDrawer = std::function<void(GfxContext& gc, BvCmpntGfxCtxt& context, const CMatrix4D* preview,
                                           const CPoint3D& colour, const CPoint3D& offset)>;
  void SetOverlayDrawer(OverlayDrawer drawer) { overlayDrawer_ = std::move(drawer); }
  // The graphics a frame draws with when it has no component manager.
  void UseGraphics(BvCmpntGfx* graphics) { graphics_ = graphics; }
  // The background picture's texture (empty without a picture).
  const BvCmpntGfxTexture& BackgroundTexture() const { return *backgroundTexture_; }
  // The texture a graphic tooltip's component draws into (graphics task).
  BvCmpntGfxTexture& TipTexture() { return *tipTexture_; }

 private:
  bool Pass1(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  bool Pass2(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  bool Pass3(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  bool Pass4(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  bool Pass5(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  bool Pass6(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in);
  bool Pass7(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  void DrawBackgroundNode(GfxContext& gc, BvCmpntGfxCtxt& c, BvCmpntMan* manager);
  void DrawTable(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager,
                 bool withShadow);
  bool DrawShadowMapped(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  void DrawLinks(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  void DrawRuler(GfxContext& gc, BvCmpntGfxCtxt& c, BvCmpntMan* manager);
  void DrawScene(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  void DrawTip(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager);
  // Draws a tooltip component's commands into the tooltip texture.
  void DrawIntoTipTexture(BvCmpntGfxCmd& drawing, BvCmpntMan* manager);
  void DrawOverlays(GfxContext& gc, BvCmpntGfxCtxt& c, const CMatrix4D* preview, const CPoint3D& colour,
                    const CPoint3D& offset, BvCmpntMan* manager);
  void LoadBackgroundPicture(const FrameInputs& in, BvCmpntMan* manager);
  BvCmpntGfx* GraphicsOf(BvCmpntMan* manager) const;

  std::atomic<bool> backgroundReady_{false};
  std::atomic<int32_t> detail_{~7};
  LightState lights_;
  // The background record: a graphics node of a unit solid (kind 0: none)
  // scaled to the style, in the background colour or white under the
  // picture, which it shows through the picture's texture.
  BvCmpntGfxCmd background_;
  int shadowTexture_ = 0;
  bvgfx::CImage backgroundPicture_;
  std::unique_ptr<BvCmpntGfxTexture> backgroundTexture_ = std::make_unique<BvCmpntGfxTexture>();
  std::unique_ptr<BvCmpntGfxTexture> tipTexture_ = std::make_unique<BvCmpntGfxTexture>();
  ImageLoader imageLoader_;
  OverlayDrawer overlayDrawer_;
  BvCmpntGfx* graphics_ = nullptr;
  mutable std::mutex overlayLock_;
  std::vector<BvCmpntGfxCtxt::OverlayPoint> overlayPoints_;
};

}  // namespace bvpnl
