/*
 * Draws one panel frame as numbered passes on a GL context: first the background is made ready,
 * then lights and clearing, shadows, links with grid and table, diagnostics, and last the rulers,
 * tooltip and overlays. The light state computed in the second pass is read by the table and
 * shadow drawing after it, so the passes rely on their order. A ready flag decides whether the
 * background record is rebuilt or reused. Component walks hold the manager's tree lock, and the
 * overlay points have a mutex of their own. GL names are given up either directly or through a
 * function run later on a context.
 */
#include "panels/render/panelrender.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/manager/definitions.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/members.h"
#include "components/model/treewalk.h"
#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/geometry/collisionbox.h"
#include "graphics/view/decorations.h"
#include "platform/gl/gldefs.h"

namespace bvpnl {

namespace {

// A source pixel as blue, green, red, alpha bytes (8-bit images through
// their colour table).
uint32_t PixelBgra(const bvgfx::CImage& image, int x, int y) {
  const uint8_t* p = image.GetPixelAddress(x, y);
  switch (image.GetBPP()) {
    case 32:
      // Blue ends up in the lowest byte, so copying the value to memory on a little-endian machine
      // gives the bytes blue, green, red, alpha again.
      return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    case 24:
      return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | 0xFF000000u;
    default: {
      bvgfx::RGBQUAD entry;
      // The byte at the pixel is an index here, not a colour. The table entry's fourth byte is not
      // used as alpha; the result is made opaque instead.
      image.GetColorTable(*p, 1, &entry);
      return uint32_t{entry.rgbBlue} | (uint32_t{entry.rgbGreen} << 8) | (uint32_t{entry.rgbRed} << 16) |
             0xFF000000u;
    }
  }
}

// The background picture stretched over the whole power-of-two texture it
// becomes, opaque, its bottom row first in memory: the texture holds it
// upright and whole, so the solid shows all of it (a texture made from the
// picture as it is would keep only its own size's part of the stretched
// pixels in view).
bool WholeTexturePicture(const bvgfx::CImage& picture, bvgfx::CImage& out) {
  const int w = picture.GetWidth(), h = picture.GetHeight();
  // Empty pictures and those over the texture limit are turned away before any size is rounded, so
  // the divisions below have no zero divisor.
  if (w <= 0 || h <= 0 || w > BvCmpntGfxTexture::kMaxSide || h > BvCmpntGfxTexture::kMaxSide) return false;
  const int pw = BvCmpntGfxTexture::PowerOfTwo(w), ph = BvCmpntGfxTexture::PowerOfTwo(h);
  // The negative height asks for a top-down image, so that row 0 is the first in memory.
  if (!out.Create(pw, -ph, 32)) return false;
  for (int y = 0; y < ph; ++y) {
    // Nearest-row sampling, flipped. With h = 100 and ph = 128, y = 0 reads source row 99 and y =
    // 127 reads 99 - 127 * 100 / 128 = 0. The product is taken in 64 bits so that it cannot
    // overflow.
    const int source = h - 1 - static_cast<int>(int64_t{y} * h / ph);
    uint8_t* row = out.GetPixelAddress(0, y);
    for (int x = 0; x < pw; ++x) {
      const uint32_t v = PixelBgra(picture, static_cast<int>(int64_t{x} * w / pw), source) | 0xFF000000u;
      std::memcpy(row + 4 * x, &v, 4);
    }
  }
  return true;
}

using Cmd = BvCmpntGfxCmd;
// The background record's kind while there is no background: a clear,
// which is never a background's.
constexpr uint32_t kNoBackground = Cmd::kClear;
// The side is used for the depth texture and also for the viewport its depth is drawn in, so the
// two copies out of the frame match the texture texel for texel.
constexpr int kShadowMapSize = 512;
constexpr int kTipSide = 512;
// Depth-texture comparison (OpenGL 1.4).
constexpr int kTextureCompareMode = 0x884C;
constexpr int kTextureCompareFunc = 0x884D;
constexpr int kCompareRToTexture = 0x884E;
constexpr int kDepthTextureMode = 0x884B;
// Texture combining (OpenGL 1.3).
constexpr int kCombineRgb = 0x8571;
constexpr int kCombineAlpha = 0x8572;
constexpr int kPrevious = 0x8578;
constexpr int kSource0Rgb = 0x8580;
constexpr int kSource0Alpha = 0x8588;
constexpr int kOperand0Rgb = 0x8590;
constexpr int kOperand0Alpha = 0x8598;

CPoint3D Unit(CPoint3D p) {
  p.Normalize();
  return p;
}

CPoint4D Grey(double v) { return CPoint4D(v, v, v, 1); }
// The zero w makes GL treat the light as directional: just the direction from the origin counts,
// not the length, and distance does not weaken the light.
CPoint4D Direction(const CPoint3D& p) { return CPoint4D(p.x, p.y, p.z, 0); }

void ColourOf(GfxContext& gc, uint32_t packed) {
  // Red is the lowest byte, so 0x00FFFF is yellow (red and green full, blue none).
  gc.Color3ub(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF);
}

// The matrix is stored column by column: column c starts at element 4c. Columns 0 to 2 are the
// axes and column 3 is the translation.
CPoint3D Column(const CMatrix4D& m, int c) { return CPoint3D(m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]); }

// Window pixels (y down) to the coordinates of the window projection
// (centred on the view, y up).
CPoint3D WindowSpace(const BvCmpntGfxCtxt& c, double x, double y) {
  // In a view of 800 x 600 the pixel (0, 0) becomes (-400, 300) and the pixel (400, 300) becomes
  // (0, 0). The z lies one unit short of the far limit on the negative axis.
  return CPoint3D(x - c.viewWidth / 2, c.viewHeight / 2 - y, 1 - c.farLimit);
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables.

LightState ComputeLights(int32_t mode, int32_t brightness, int32_t detail, const CPoint3D& eye,
                         const CPoint3D& target, const CPoint3D& right, const CPoint3D& up, const CPoint3D& back,
                         double farLimit) {
  LightState s;
  // A brightness of 256 stands for 1.0; the modes then shift this value to get the ambient light.
  const double b = brightness / 256.0;
  s.farLimit = farLimit;
  s.eye = eye;
  s.camAxis = back;
  // The distance has a floor of 300, so the light keeps a usable length even when the eye sits on
  // the target.
  const double d = std::max(300.0, (target - eye).Length());
  s.lightDistance = d;
  // This light hangs on the camera: it comes from behind the viewer, a quarter up and a quarter to
  // the right, and turns with the view. The high light below is fixed in world axes instead,
  // nearly along +z.
  s.keyLight = (back + up * 0.25 + right * 0.25) * d;
  s.spotDir = Unit(-s.keyLight);
  s.highLight = CPoint3D(0.25 * d, 0.25 * d, 0.95 * d);
  s.light0Pos = s.highLight;
  const bool fine = detail >= 7;
  s.matSpecular = fine ? 0.1 : 0;
  s.matShininess = fine ? 8 : 0;
  s.spec0 = 0;
  s.spotCutoff = 180;
  switch (mode) {
    // Here light 0 gives nothing but ambient and light 1 carries all of the diffuse light from the
    // eye's side. The material's gloss is set whatever the detail, overriding the values chosen
    // above.
    case 1:
      s.light1Pos = eye;
      s.shadowLight = eye - target;
      s.ambient0 = b - 0.25;
      s.diff0 = 0;
      s.diff1 = 1.5;
      s.spec1 = 0.35;
      s.matSpecular = 0.2;
      s.matShininess = 8;
      break;
    // The reverse of mode 1: light 0 gives the diffuse light from the fixed high position, and
    // light 1 adds at most a small highlight at detail 7 and up.
    case 2:
      s.light1Pos = s.highLight;
      s.shadowLight = s.highLight;
      s.ambient0 = b + 0.1;
      s.diff0 = 0.85;
      s.diff1 = 0;
      s.spec1 = fine ? 0.125 : 0;
      break;
    default:
      s.light1Pos = s.keyLight;
      s.shadowLight = s.keyLight;
      s.ambient0 = b + 0.1;
      s.diff0 = 0.5;
      s.diff1 = 0.65;
      s.spec1 = fine ? 0.125 : 0;
      break;
  }
  return s;
}

void ApplyLightParameters(GfxContext& gc, const LightState& s, bool halved) {
  // Halving covers diffuse, specular and the material's gloss but leaves the ambient term whole,
  // so shadowed parts in DrawShadowMapped keep their base light. Calling again with false brings
  // back the full values.
  const double k = halved ? 0.5 : 1.0;
  gc.Lightfv(GL_LIGHT0, GL_AMBIENT, Grey(s.ambient0));
  gc.Lightfv(GL_LIGHT0, GL_DIFFUSE, Grey(s.diff0 * k));
  gc.Lightfv(GL_LIGHT0, GL_SPECULAR, Grey(s.spec0 * k));
  gc.Lightfv(GL_LIGHT1, GL_AMBIENT, Grey(0));
  gc.Lightfv(GL_LIGHT1, GL_DIFFUSE, Grey(s.diff1 * k));
  gc.Lightfv(GL_LIGHT1, GL_SPECULAR, Grey(s.spec1 * k));
  gc.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, s.matShininess * k);
  gc.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, Grey(s.matSpecular * k));
  gc.Lightf(GL_LIGHT1, GL_SPOT_CUTOFF, s.spotCutoff);
}

void ApplyLightPositions(GfxContext& gc, const LightState& s, int32_t mode) {
  // GL transforms a light position by the modelview matrix current at the call. These calls
  // therefore belong after the camera's view is loaded, and have to be repeated when another view
  // was loaded in between.
  gc.Lightfv(GL_LIGHT0, GL_POSITION, Direction(s.light0Pos));
  gc.Lightfv(GL_LIGHT1, GL_POSITION, Direction(s.light1Pos));
  if (mode == 1 || mode == 2) gc.Lightfv(GL_LIGHT1, GL_SPOT_DIRECTION, Direction(s.spotDir));
  gc.Lightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0);
  gc.Lightf(GL_LIGHT1, GL_SPOT_EXPONENT, 0);
}

double TableSide(double nearLimit, double farLimit, double percent) {
  // The side grows with the square of the percentage, for finer control of small tables: over a
  // range of 8000, 50 percent gives 2000 and 100 percent gives 8000.
  const double t = percent / 100.0;
  return (farLimit - nearLimit) * t * t;
}

CMatrix4D ShadowMatrix(const CPoint3D& light) {
  CMatrix4D m;
  const CPoint3D l = Unit(light);
  // A light parallel to the table casts no finite shadow and would divide by zero; the matrix then
  // stays the identity and flattens nothing.
  if (l.z == 0) return m;
  // Column 2 (what z contributes): x - z lx / lz, y - z ly / lz, 0.
  m.m[8] = -l.x / l.z;
  // Points slide along the light onto z = 0. For a light towards (1, 0, 1), element 8 is -1, so
  // the point (0, 0, 10) lands at (-10, 0, 0). The light's length does not matter, as it is
  // normalised first.
  m.m[9] = -l.y / l.z;
  m.m[10] = 0;
  return m;
}

double RulerStep(double w, bool hasSize) {
  if (!hasSize) return 10;
  // The first step strictly greater than w wins: 3 gives 5, but 5 gives 10. From 100 upwards the
  // step is 200, and a view without a size gets 10.
  for (double step : {0.1, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0})
    if (step > w) return step;
  return 200;
}

// ---------------------------------------------------------------------------
// The passes.

PanelRenderer::~PanelRenderer() = default;

std::vector<BvCmpntGfxCtxt::OverlayPoint> PanelRenderer::OverlayPoints() const {
  // The caller gets a copy made under the lock, because Pass7 replaces the list while frames are
  // drawn.
  std::lock_guard<std::mutex> hold(overlayLock_);
  return overlayPoints_;
}

void PanelRenderer::ReleaseGl(GfxContext& gc) {
  // Needs the context these names belong to. Afterwards everything can be made again on demand:
  // the zero shadow name, the empty tip texture and the cleared ready flag each make the pass that
  // needs the object rebuild it.
  if (shadowTexture_ != 0) gc.DeleteTexture(shadowTexture_);
  shadowTexture_ = 0;
  // The background record refers to the renderer's texture without owning it, so it lets go before
  // that texture is released.
  background_.texture.Assign(BvCmpntGfxTexture());
  backgroundTexture_->Release();
  tipTexture_->Release();
  backgroundReady_.store(false);
}

namespace {

// Textures on their way to the graphics task. Not freed there, they are
// left to their GL context: a record's own release would run on a thread
// without a surface.
struct HeldTextures {
  // Slot 0 holds the background texture and slot 1 the tooltip's; TakeGlObjects fills both.
  std::unique_ptr<BvCmpntGfxTexture> textures[2];
  int shadow = 0;
  // Set once Free has run with a context; the destructor then leaves everything to the normal
  // release.
  bool freed = false;
  // Never freed on a context: a texture that holds GL names is let go
  // without them (there is no context to delete them on); one that never
  // got any is deleted.
  ~HeldTextures() {
    if (freed) return;
    for (auto& texture : textures)
      if (texture && (texture->GetTextureName() != 0 || texture->GetFramebufferName() != 0))
        static_cast<void>(texture.release());
  }
  void Free(GfxContext& gc) {
    // Runs on the graphics task with the context at hand, so the textures' own destructors may
    // delete their GL names here.
    if (shadow != 0) gc.DeleteTexture(shadow);
    for (auto& texture : textures) texture.reset();
    freed = true;
  }
};

}  // namespace

std::function<void(GfxContext&)> PanelRenderer::TakeGlObjects() {
  // The holder is shared because std::function needs a copyable callable and the textures inside
  // are held by unique pointers. When the last copy of the function goes without having been
  // called, the holder's destructor decides what happens to the textures.
  auto held = std::make_shared<HeldTextures>();
  background_.texture.Assign(BvCmpntGfxTexture());
  // Fresh empty textures take the old ones' places, so the pointers stay non-null and the passes
  // can use them without a check.
  held->textures[0] = std::exchange(backgroundTexture_, std::make_unique<BvCmpntGfxTexture>());
  held->textures[1] = std::exchange(tipTexture_, std::make_unique<BvCmpntGfxTexture>());
  held->shadow = std::exchange(shadowTexture_, 0);
  backgroundReady_.store(false);
  return [held](GfxContext& gc) { held->Free(gc); };
}

BvCmpntGfx* PanelRenderer::GraphicsOf(BvCmpntMan* manager) const {
  // The manager's own graphics come first and the renderer's stand in when there is no manager.
  // The result may be null, so callers test it before drawing.
  return manager != nullptr ? &manager->Gfx().Graphics() : graphics_;
}

void PanelRenderer::LoadBackgroundPicture(const FrameInputs& in, BvCmpntMan* manager) {
  const std::wstring& name = in.settings.backgroundImage;
  // A picture already in memory is kept, which is why Pass1 destroys it before asking for a
  // reload.
  if (!backgroundPicture_.IsNull() || name.empty()) return;
  bool loaded = false;
  if (imageLoader_) {
    // An image loader that has been set replaces the manager's lookup entirely; if it fails, the
    // manager is not tried.
    loaded = imageLoader_(name, backgroundPicture_);
  } else if (manager != nullptr) {
    loaded = LoadCmpntImage(*manager, manager->GetRoot(), manager->GetBaseFolder(), name, backgroundPicture_);
  }
  // A failed load may leave a partly filled image behind. Destroying it keeps IsNull a true test
  // for having no picture.
  if (!loaded) backgroundPicture_.Destroy();
}

bool PanelRenderer::Render(GfxContext& gc, BvCmpntGfxCtxt& context, int pass, const FrameInputs& in,
                           BvCmpntMan* manager) {
  // The result tells the caller whether the pass took over the step: Pass3, for one, gives true
  // just when it has drawn the scene itself through the shadow map. An unknown pass number draws
  // nothing and gives false.
  switch (pass) {
    case 1: return Pass1(gc, context, in, manager);
    case 2: return Pass2(gc, context, in, manager);
    case 3: return Pass3(gc, context, in, manager);
    case 4: return Pass4(gc, context, in, manager);
    case 5: return Pass5(gc, context, in, manager);
    case 6: return Pass6(gc, context, in);
    case 7: return Pass7(gc, context, in, manager);
    default:
      return false;
  }
}

bool PanelRenderer::Pass1(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager) {
  if (in.detail != detail_.load()) {
    detail_.store(in.detail);
    backgroundReady_.store(false);
    // The stored lights are still those of the previous frame here; Pass2 computes them anew for
    // the new detail.
    ApplyLightParameters(gc, lights_, false);
  }
  // While settings are still loading the background is not built and the flag stays as it is;
  // Pass2 then clears to the plain colour.
  if (!backgroundReady_.load() && !in.loadingSettings) {
    const int32_t style = in.settings.backgroundStyle;
    uint32_t kind = kNoBackground;
    CPoint3D scale(1, 1, 1);
    switch (style) {
      case 1:
        // A square over the whole view in device coordinates.
        kind = Cmd::kRectangle;
        scale = CPoint3D(2, 2, 1);
        break;
      case 3:
        // The scale stays 1, half of what fills the view in style 1, so the rectangle covers the
        // middle half of the view's width and height.
        kind = Cmd::kRectangle;
        break;
      case 4:
      case 5:
      case 6: {
        kind = style == 4 ? Cmd::kOpenDomeInside : style == 5 ? Cmd::kEllipsoidInside : Cmd::kTubeInside;
        // The solid's size follows the far limit, 64 short of it: a limit of 8192 gives a scale of
        // 8128. Pass2 centres it on the eye.
        const double s = c.farLimit - 64;
        scale = CPoint3D(s, s, s);
        break;
      }
      default:
        break;
    }
    // The picture is read again at every rebuild; one that cannot be read
    // or uploaded leaves the background colour on the solid.
    backgroundPicture_.Destroy();
    background_.texture.Assign(BvCmpntGfxTexture());
    backgroundTexture_->Release();
    bool textured = false;
    if (kind != kNoBackground) {
      LoadBackgroundPicture(in, manager);
      bvgfx::CImage whole;
      // The steps run in order and stop at the first failure, so the upload is tried just with a
      // complete power-of-two picture.
      textured = !backgroundPicture_.IsNull() && WholeTexturePicture(backgroundPicture_, whole) &&
                 backgroundTexture_->SetImage(gc, whole, false);
    }
    const uint32_t colour = in.settings.backgroundColour;
    background_.kind = kind;
    background_.transform.SetIdentity();
    background_.transform.m[0] = scale.x;
    background_.transform.m[5] = scale.y;
    background_.transform.m[10] = scale.z;
    // With a picture the fill is white so that it does not tint the texture; without one it is the
    // background colour, red in the lowest byte.
    background_.fillColour = textured ? CPoint4D(1, 1, 1, 1)
                                      : CPoint4D((colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                                 ((colour >> 16) & 0xFF) / 255.0, 1);
    // No outline; the solid is scaled, so its normals are rescaled for
    // the lights.
    background_.lineColour = CPoint4D(-1, 0, 0, 0);
    background_.normalise = 1;
    // The node shows the renderer's texture without owning it.
    if (textured) background_.texture.Assign(*backgroundTexture_);
    if (kind != kNoBackground)
      if (BvCmpntGfx* graphics = GraphicsOf(manager)) graphics->RenderCmd(&background_, true, false);
    // Set even when the picture could not be read, so a missing file is not tried again in each
    // frame but at the next rebuild.
    backgroundReady_.store(true);
  }
  // A graphic tooltip's component draws into a 512 x 512 texture of its own:
  // what it drew since the last frame goes into it now, before the frame
  // sets up its own projection.
  if (in.tip.level != 0 && in.tip.graphic) {
    // The texture is made once, filled with light grey, and kept for later tips. If it cannot be
    // made, the pass ends before anything is drawn into it.
    if (tipTexture_->GetTextureName() == 0 &&
        !tipTexture_->CreateFilled(gc, kTipSide, kTipSide, 0xFFF0F0F0u, false))
      return false;
    if (in.tipDrawing) DrawIntoTipTexture(*in.tipDrawing, manager);
  }
  // The manager applies the projection after this pass only when it is
  // left to it.
  return false;
}

void PanelRenderer::DrawIntoTipTexture(BvCmpntGfxCmd& drawing, BvCmpntMan* manager) {
  BvCmpntGfx* graphics = GraphicsOf(manager);
  if (graphics == nullptr || drawing.firstChild == nullptr) return;
  // The picture keeps its texture: commands that would make or delete a
  // drawing area of their own are dropped.
  BvCmpntGfxCmd* list = drawing.firstChild;
  // The children are detached as a chain and put back one by one below, so the node can be
  // filtered while it is being rebuilt. Their order is kept.
  drawing.ForgetChildren();
  while (list != nullptr) {
    BvCmpntGfxCmd* command = list;
    // Read before the command is appended or freed, since both may change its link.
    list = command->next;
    if (command->kind == Cmd::kCreateArea || command->kind == Cmd::kDeleteArea) {
      // Cut off from the chain first, so that this one command is handed over without those still
      // waiting in the list.
      command->next = nullptr;
      drawing.FreeCmd(command);
    } else {
      drawing.AppendChild(command);
    }
  }
  // Without depth testing the commands cover one another in the order they were issued, as a flat
  // picture needs.
  drawing.depthTest = 0;
  drawing.texture.Assign(*tipTexture_);
  graphics->RenderCmd(&drawing, true, false);
  // The node is handed an empty texture after drawing so that it does not go on referring to the
  // renderer's own.
  drawing.texture.Assign(BvCmpntGfxTexture());
  // The drawn commands were kept as spares of the node; they go with it.
  drawing.Clear();
}

void PanelRenderer::DrawBackgroundNode(GfxContext& gc, BvCmpntGfxCtxt& c, BvCmpntMan* manager) {
  (void)c;
  BvCmpntGfx* graphics = GraphicsOf(manager);
  if (background_.kind == kNoBackground || graphics == nullptr) return;
  const bool textured = background_.texture.GetTextureName() != 0;
  if (textured) {
    // The picture's coordinates stop half a texel inside its edges, so that
    // the filtering never reaches the texture's border colour (a grey
    // fringe round the picture otherwise).
    const double insetU = 0.5 / std::max(1, background_.texture.GetTextureWidth());
    const double insetV = 0.5 / std::max(1, background_.texture.GetTextureHeight());
    CMatrix4D inset;
    // For a texture 256 wide the inset is 0.5 / 256, about 0.002: coordinate 0 maps to 0.002 and
    // coordinate 1 to 0.998, the centres of the outermost texels.
    inset.m[0] = 1 - 2 * insetU;
    inset.m[5] = 1 - 2 * insetV;
    inset.m[12] = insetU;
    inset.m[13] = insetV;
    gc.MatrixMode(GL_TEXTURE);
    gc.PushMatrix();
    gc.LoadMatrixd(inset);
    gc.MatrixMode(GL_MODELVIEW);
  }
  // Drawn as any graphics node is, in the lit state of the frame: the
  // picture (or the colour) takes the light like the scene.
  graphics->RenderCmd(&background_, false, true);
  if (textured) {
    // The texture matrix is put back so that later textured drawing is not squeezed too, and the
    // modelview mode is selected again because the callers go on to push and pop that stack.
    gc.MatrixMode(GL_TEXTURE);
    gc.PopMatrix();
    gc.MatrixMode(GL_MODELVIEW);
  }
}

bool PanelRenderer::Pass2(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager) {
  const CMatrix4D& iv = c.GetInverseView();
  // Columns 0, 1 and 2 of the inverse view are the camera's right, up and back axes in the world.
  // The result stays in the renderer for the table shadow and the shadow map later in the frame.
  lights_ = ComputeLights(in.settings.lighting, in.settings.brightness, in.detail, c.GetEye(), c.GetTarget(),
                          Column(iv, 0), Column(iv, 1), Column(iv, 2), c.farLimit);
  gc.Enable(GL_LIGHT0);
  gc.Enable(GL_LIGHT1);
  ApplyLightParameters(gc, lights_, false);
  ApplyLightPositions(gc, lights_, in.settings.lighting);
  const uint32_t colour = in.settings.backgroundColour;
  const unsigned r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  // No usable background record yet: the frame gets the plain colour. This also covers a record
  // that was ready before the settings began to load again.
  if (!backgroundReady_.load() || in.loadingSettings) {
    GfxClearFrame(gc, r, g, b);
    return true;
  }
  switch (in.settings.backgroundStyle) {
    case 1:
    case 3: {
      if (in.settings.backgroundStyle == 1) {
        gc.SetClearColorRGB(r, g, b);
        // The square will cover every pixel, so the colour buffer need not be cleared. The smaller
        // rectangle of style 3 leaves a border, which is why it takes the full clear.
        gc.Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      } else {
        GfxClearFrame(gc, r, g, b);
      }
      gc.MatrixMode(GL_PROJECTION);
      gc.PushMatrix();
      // With both matrices at identity the record's coordinates are device coordinates, -1 to 1
      // across the view, whatever the camera does.
      gc.LoadIdentity();
      gc.MatrixMode(GL_MODELVIEW);
      gc.PushMatrix();
      gc.LoadIdentity();
      // The background writes no depth, so the scene drawn later covers it however near or far it
      // is.
      gc.DepthMask(false);
      DrawBackgroundNode(gc, c, manager);
      gc.DepthMask(true);
      // Takes back the projection and modelview matrices pushed above.
      BvCmpntGfxCtxt::PopWindowSpace(gc);
      break;
    }
    case 4:
    case 5:
    case 6: {
      CMatrix4D projection;
      // The solid has a projection of its own, perspective with limits 2 and 8192, so it looks the
      // same when the scene itself is orthographic.
      BvCmpntGfxCtxt::ComputeProjection(&projection, nullptr, 1, c.viewWidth, c.viewHeight, c.GetViewDistance(), 2, 8192, 45);
      gc.MatrixMode(GL_PROJECTION);
      gc.PushMatrix();
      gc.LoadMatrixd(projection);
      gc.MatrixMode(GL_MODELVIEW);
      if (in.settings.backgroundStyle == 5) {
        gc.SetClearColorRGB(r, g, b);
        gc.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      } else {
        GfxClearFrame(gc, r, g, b);
      }
      gc.PushMatrix();
      CMatrix4D at;
      at.m[12] = c.GetEye().x;
      at.m[13] = c.GetEye().y;
      // The solid is moved to the eye, so the viewer stays inside and never gets nearer to its
      // wall. The dome is also raised by half its z scale, 4064 for a scale of 8128.
      at.m[14] = c.GetEye().z + (in.settings.backgroundStyle == 4 ? background_.transform.m[10] / 2 : 0);
      gc.MultMatrixd(at);
      gc.DepthMask(false);
      DrawBackgroundNode(gc, c, manager);
      gc.DepthMask(true);
      gc.PopMatrix();
      gc.MatrixMode(GL_PROJECTION);
      gc.PopMatrix();
      gc.MatrixMode(GL_MODELVIEW);
      break;
    }
    default: GfxClearFrame(gc, r, g, b); break;
  }
  return true;
}

void PanelRenderer::DrawScene(GfxContext& gc, BvCmpntGfxCtxt&, const FrameInputs& in, BvCmpntMan* manager) {
  if (manager == nullptr) return;
  const uint32_t list = manager->Gfx().ViewLayerList(in.kind);
  // The shadow paths call this several times in a frame with different matrices, masks and lights,
  // so it sets none of these itself.
  manager->Gfx().CallLayerList(gc, list);
  manager->Gfx().DrawPointClouds(gc, in.kind);
}

bool PanelRenderer::Pass3(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager) {
  if (!in.runMode) {
    // The origin cross, in the background colour with each channel
    // turned by 0x3F.
    CPoint2D origin;
    c.WorldToWindow(CPoint3D(), origin);
    // For a white background this gives 0xC0C0C0 and for a black one 0x3F3F3F, so the cross
    // differs from what is behind it.
    const uint32_t colour = in.settings.backgroundColour ^ 0x3F3F3Fu;
    ColourOf(gc, colour);
    c.DrawCrosshair(gc, origin.x, origin.y);
  }
  // Line mode stays on when the pass returns, for the scene drawn next; Pass4 goes back to filled
  // polygons.
  if (in.settings.wireframe) gc.PolygonMode(GL_LINE);
  // The shadow map is sampled on a second texture unit. Without multitexturing the frame falls
  // back to the flattened shadow that Pass4 draws.
  if (in.shadows == 2 && gc.HasActiveTexture()) return DrawShadowMapped(gc, c, in, manager);
  return false;
}

namespace {

CPoint3D WorldPosition(BvCmpnt* component) {
  CMatrix4D world;
  component->GetWorldTransform(world);
  return CPoint3D(world.m[12], world.m[13], world.m[14]);
}

bool Linkable(BvCmpnt* n, int32_t layer) {
  // A component inside an owning component is left out here.
  return n->AutoLinks() && (n->IsReady() || n->IsVisible()) && n->IsScadaVisible() && n->GetLayer() == layer &&
         !n->HasOwningComponent();
}

}  // namespace

void PanelRenderer::DrawLinks(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager) {
  if (manager == nullptr || manager->GetRoot() == nullptr) return;
  constexpr uint32_t kComponentReference = 17;
  const CPoint3D startColour(1.0, 0.5, 0.5), tipColour(1.0, 1.0, 0.5);
  CQuaternion rotations[2];
  bool rotationsReady = false;
  // Held until the last arrow is drawn, because the walk keeps raw pointers to components,
  // properties and values of the tree.
  ScopedLock tree(manager->TreeLock());
  BvCmpnt* root = manager->GetRoot();
  for (BvCmpnt* n = root; n != nullptr; n = bvcmp::NextBelow(n, root)) {
    if (!Linkable(n, in.kind)) continue;
    const BvCmpntProperty* top = &std::as_const(*n).PropertyRoot();
    for (const BvCmpntProperty* p = top->NextInTree(top); p != nullptr; p = p->NextInTree(top)) {
      // Just real properties of the reference type name another component; their value is the name
      // looked up below.
      if (!p->isProperty || p->typeId != kComponentReference) continue;
      const BvCmpntValue* value = n->FindPropertyValue(p->target);
      if (value == nullptr || value->data.empty()) continue;
      // The name is searched below the owning component if there is one, otherwise below the root.
      BvCmpnt* scope = n->GetOwningComponent(false);
      if (scope == nullptr) scope = root;
      if (scope != root && (!(scope->IsReady() || scope->IsVisible()) || scope->HasOwningComponent())) continue;
      BvCmpnt* target = scope->FindChild(value->data.c_str(), true);
      if (target == nullptr || target == n || !target->IsScadaVisible() || !n->IsScadaVisible()) continue;
      const CPoint3D from = WorldPosition(n), to = WorldPosition(target);
      // One ray from centre to centre serves both hit tests, so the arrow runs from the source's
      // surface to the target's surface rather than between their centres. A miss on either one
      // drops the link.
      const CRay3D ray(from, to);
      CPoint3D startHit, tipHit, normal;
      if (n->HitTest(ray, in.kind, 1.0, 2.0, startHit, normal) < 0) continue;
      if (target->HitTest(ray, in.kind, 1.0, 2.0, tipHit, normal) < 0) continue;
      c.DrawArrow(gc, startHit, tipHit, rotations, startColour, tipColour, rotationsReady);
      // The first arrow is drawn with the flag still false; the later ones pass it as true with
      // the same two rotations, so these need not be worked out again.
      rotationsReady = true;
    }
  }
}

bool PanelRenderer::Pass4(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager) {
  if (!in.runMode) DrawLinks(gc, c, in, manager);
  if (!in.runMode && in.showGrid) {
    CPoint3D area = in.settings.gridArea;
    int n = in.settings.gridSubdivisions;
    if (in.settings.gridMinorColour == kNoColour) {
      // With no colour for the minor lines, the cell grows to hold the subdivisions and these are
      // dropped: an area of 10 with 5 subdivisions becomes 50 with none.
      area = area * static_cast<double>(n);
      n = 0;
    }
    // The width falls from 1.5 when the view is orthographic to 0.75 when it is fully perspective.
    gc.LineWidth(1.5 - 0.75 * c.perspective);
    c.DrawGrid(gc, area, n, in.settings.gridAxisColour, in.settings.gridMinorColour,
               in.settings.gridMajorColour, 2.0);
    gc.LineWidth(1);
  }
  const double t = in.kind == kPanel2D ? 100.0 : in.settings.tableSize;
  if (t > 0) {
    const bool mapped = in.shadows == 2 && gc.HasActiveTexture();
    // In the shadow-mapped case Pass3 has already drawn the table together with the scene, and a
    // second one would cover its shadows.
    if (!mapped) {
      if (in.shadows == 0) {
        DrawTable(gc, c, in, manager, false);
      } else {
        // The flattened shadow is drawn just when the eye is more than 0.25 above the table; from
        // lower down or beneath, the plain table is used.
        DrawTable(gc, c, in, manager, c.GetEye().z > 0.25);
      }
    }
  }
  // Ends the line mode that Pass3 may have switched on.
  gc.PolygonMode(GL_FILL);
  return false;
}

void PanelRenderer::DrawTable(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager,
                              bool withShadow) {
  // A 2D panel has no table colour and takes the full size, so the floor still catches shadows
  // there without being visible itself.
  const uint32_t tableColour = in.kind == kPanel2D ? kNoColour : in.settings.tableColour;
  const double t = in.kind == kPanel2D ? 100.0 : in.settings.tableSize;
  const double side = TableSide(c.orthoNear, c.orthoFar, t);
  const bool wire = in.settings.wireframe;
  if (!withShadow) {
    if (wire) gc.PolygonMode(GL_FILL);
    if (tableColour == kNoColour) return;
    gc.SetDepthOffset(0);
    // Opaque, unless the eye is within 0.5 of the table's plane: the
    // drawing's translucency rule then applies.
    c.DrawFloor(gc, CPoint3D(), CPoint2D(side, side), tableColour, std::fabs(c.GetEye().z) > 0.5);
    return;
  }
  const CPoint3D light = Unit(lights_.shadowLight) * c.GetViewDistance();
  gc.Lightfv(GL_LIGHT0, GL_POSITION, Direction(light));
  const CMatrix4D shadow = ShadowMatrix(light);
  gc.SetDepthOffset(16);
  gc.Enable(GL_STENCIL_TEST);
  // Step one of the stencil shadow: every floor pixel is marked 1, with the same operation for
  // failed and passed tests, so parts of the floor hidden by objects are marked as well.
  gc.StencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
  gc.StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
  gc.DepthMask(false);
  // An uncoloured table still has to mark the stencil, so it is drawn with colour writes off.
  if (tableColour == kNoColour) gc.ColorMask(false, false, false, false);
  if (wire) gc.PolygonMode(GL_FILL);
  c.DrawFloor(gc, CPoint3D(), CPoint2D(side, side), tableColour == kNoColour ? 0 : tableColour, true);
  if (wire) gc.PolygonMode(GL_LINE);
  // Step two: the flattened scene sets the marks back to 0 where it falls on the floor. Pixels
  // outside the floor are 0 already and fail the test. Overlapping shadows leave the same 0, so no
  // place is darkened twice.
  gc.StencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFF);
  gc.StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
  gc.ColorMask(false, false, false, false);
  gc.ShadeModel(GL_FLAT);
  gc.PushMatrix();
  // Multiplied onto the camera's view, this presses the scene flat along the light onto z = 0.
  gc.MultMatrixd(shadow);
  DrawScene(gc, c, in, manager);
  gc.PopMatrix();
  gc.ShadeModel(GL_SMOOTH);
  gc.ColorMask(true, true, true, true);
  gc.DepthMask(true);
  // Step three: the floor is drawn again in the shadow colour where the mark is 0. Its own outline
  // limits this to the table, though the stencil is 0 outside it too.
  gc.StencilFunc(GL_EQUAL, 0, 0xFFFFFFFF);
  gc.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  // Without a table the shadow is a darker form of the background colour, as if it fell on the
  // background.
  const uint32_t base = tableColour == kNoColour ? in.settings.backgroundColour : tableColour;
  if (wire) gc.PolygonMode(GL_FILL);
  gc.SetDepthOffset(12);
  c.DrawFloor(gc, CPoint3D(), CPoint2D(side, side), ShadowColour(base), true);
  gc.Disable(GL_STENCIL_TEST);
  gc.SetDepthOffset(0);
}

bool PanelRenderer::DrawShadowMapped(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in,
                                     BvCmpntMan* manager) {
  const uint32_t tableColour = in.kind == kPanel2D ? kNoColour : in.settings.tableColour;
  const double t = in.kind == kPanel2D ? 100.0 : in.settings.tableSize;
  // A side of 0 means no table, and the helper below then draws nothing.
  const double side = t > 0 && tableColour != kNoColour ? TableSide(c.orthoNear, c.orthoFar, t) : 0;
  const bool wire = in.settings.wireframe;
  auto table = [&](bool opaque) {
    if (side <= 0) return;
    // The offset is added for the table and taken back afterwards, so the value the current pass
    // has set survives. The shadowed and lit passes get the same offset, which the equal-depth
    // test between them needs.
    gc.AddDepthOffset(8);
    if (wire) gc.PolygonMode(GL_FILL);
    c.DrawFloor(gc, CPoint3D(), CPoint2D(side, side), tableColour, opaque);
    if (wire) gc.PolygonMode(GL_LINE);
    gc.AddDepthOffset(-8);
  };
  // Made on first use and again after the GL objects were released. The settings that follow
  // belong to texture unit 1 or to this texture, so they are made once with it.
  if (shadowTexture_ == 0) {
    gc.DepthFunc(GL_LEQUAL);
    gc.ActiveTexture(1);
    shadowTexture_ = gc.CreateTexture(false, true);
    gc.TexImage2D(shadowTexture_, kShadowMapSize, kShadowMapSize, nullptr, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT);
    gc.TexEnvi(GL_TEXTURE_ENV_MODE, GL_COMBINE);
    // Unit 1 lets the colour of the unit before it through and takes just its alpha from the depth
    // texture. The comparison result can then drop pixels by the alpha test without changing their
    // colour.
    gc.TexEnvi(kCombineRgb, GL_REPLACE);
    gc.TexEnvi(kSource0Rgb, kPrevious);
    gc.TexEnvi(kOperand0Rgb, GL_SRC_COLOR);
    gc.TexEnvi(kCombineAlpha, GL_REPLACE);
    gc.TexEnvi(kSource0Alpha, GL_TEXTURE);
    gc.TexEnvi(kOperand0Alpha, GL_SRC_ALPHA);
    for (int coord : {GL_S, GL_T, GL_R, GL_Q}) gc.TexGeni(coord, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    // A lookup compares the pixel's distance from the light with the stored one and gives 1 where
    // it is not farther, 0 where something nearer to the light blocks it. The intensity mode below
    // delivers that result in alpha too.
    gc.TexParameteri(kTextureCompareMode, kCompareRToTexture);
    gc.TexParameteri(kTextureCompareFunc, GL_LEQUAL);
    gc.TexParameteri(kDepthTextureMode, GL_INTENSITY);
    gc.ActiveTexture(0);
  }
  // The light's view: orthographic, from the light towards the target.
  const double d = lights_.lightDistance;
  CMatrix4D lightProjection, lightView;
  BvCmpntGfxCtxt::ComputeProjection(&lightProjection, nullptr, 0, kShadowMapSize, kShadowMapSize, d, c.nearLimit,
                                    c.farLimit, 45);
  BvCmpntGfxCtxt::LookAtTransform(lightView, lights_.shadowLight + c.GetTarget(), c.GetTarget(), CPoint3D(0, 1, 0));

  // Depth from the light.
  gc.Viewport(kShadowMapSize, kShadowMapSize);
  gc.MatrixMode(GL_PROJECTION);
  gc.LoadMatrixd(lightProjection);
  gc.MatrixMode(GL_MODELVIEW);
  gc.LoadMatrixd(lightView);
  gc.Clear(GL_DEPTH_BUFFER_BIT);
  // The cleared, farthest depth is copied over the whole texture first. The second copy, after the
  // drawing, leaves out a rim of one texel, so a lookup held at the map's edge finds the farthest
  // depth and counts as lit.
  gc.CopyTexSubImage2D(shadowTexture_, 0, 0, 0, 0, kShadowMapSize, kShadowMapSize);
  const double back = Column(c.GetInverseView(), 2).z;
  // The offset pushes the stored depth away from the light so that surfaces do not shade
  // themselves. In an orthographic view straight down, back is 1 and the offset is 2; seen level
  // from the side, back is 0 and it is 7.
  gc.SetDepthOffset(c.perspective != 0 ? 10 : 5 * (1 - back) * (1 - back) + 2);
  gc.ShadeModel(GL_FLAT);
  // The background is already in the colour buffer and must survive the drawing of the map.
  gc.ColorMask(false, false, false, false);
  DrawScene(gc, c, in, manager);
  table(true);
  gc.CopyTexSubImage2D(shadowTexture_, 1, 1, 1, 1, kShadowMapSize - 2, kShadowMapSize - 2);

  // Back to the camera.
  gc.ShadeModel(GL_SMOOTH);
  gc.ColorMask(true, true, true, true);
  gc.Enable(GL_CULL_FACE);
  gc.CullFace(GL_BACK);
  gc.SetDepthOffset(0);
  gc.Clear(GL_DEPTH_BUFFER_BIT);
  // The viewport and both matrices were the light's until here. The camera's have to be back
  // before the light positions are given, as GL transforms those by the current modelview matrix.
  c.ApplyProjection(gc, nullptr);

  // Shadowed pass: half the light.
  ApplyLightPositions(gc, lights_, in.settings.lighting);
  ApplyLightParameters(gc, lights_, true);
  DrawScene(gc, c, in, manager);
  table(true);

  // Lit pass: where the depth test of the map passes.
  ApplyLightParameters(gc, lights_, false);
  CMatrix4D bias;
  // Maps device coordinates from -1..1 to the 0..1 of texture coordinates and depth: -1 becomes 0
  // and 1 becomes 1.
  bias.m[0] = bias.m[5] = bias.m[10] = 0.5;
  bias.m[12] = bias.m[13] = bias.m[14] = 0.5;
  CMatrix4D texture;
  CMatrix4D::Multiply(texture, bias, lightProjection);
  // Read from right to left, the product takes a world point into the light's view, through its
  // projection, and into the map.
  CMatrix4D::Multiply(texture, texture, lightView);
  gc.ActiveTexture(1);
  gc.BindTexture(shadowTexture_);
  gc.Enable(GL_TEXTURE_2D);
  const int coords[] = {GL_S, GL_T, GL_R, GL_Q};
  for (int row = 0; row < 4; ++row) {
    // Each coordinate takes one row of that matrix, gathered from column storage. GL multiplies an
    // eye plane by the inverse of the current modelview matrix, so this has to run with the
    // camera's view loaded; the planes then act on world coordinates.
    gc.TexGenfv(coords[row], GL_EYE_PLANE,
                CPoint4D(texture.m[row], texture.m[4 + row], texture.m[8 + row], texture.m[12 + row]));
    // The four enable values are consecutive, in the order S, T, R, Q.
    gc.Enable(GL_TEXTURE_GEN_S + row);
  }
  gc.Enable(GL_ALPHA_TEST);
  // Shadowed pixels come with alpha 0 and are dropped, so the half-lit colour of the pass before
  // stays there.
  gc.AlphaFunc(0.0625);
  gc.ActiveTexture(0);
  // Just the surfaces the shadowed pass left in front are drawn again. This holds as long as both
  // passes use the same geometry, matrices and depth offsets.
  gc.DepthFunc(GL_EQUAL);
  DrawScene(gc, c, in, manager);
  table(true);

  // The coordinate generation and texture binding belong to unit 1, so it is selected again to
  // switch them off; later drawing expects unit 0.
  gc.ActiveTexture(1);
  for (int row = 0; row < 4; ++row) gc.Disable(GL_TEXTURE_GEN_S + row);
  gc.Disable(GL_TEXTURE_2D);
  gc.BindTexture(0);
  gc.DepthFunc(GL_LEQUAL);
  gc.Disable(GL_ALPHA_TEST);
  gc.ActiveTexture(0);
  gc.SetDepthOffset(0);
  return true;
}

bool PanelRenderer::Pass5(GfxContext& gc, BvCmpntGfxCtxt&, const FrameInputs& in, BvCmpntMan* manager) {
  if ((in.diagnostics & 1u) != 0 && manager != nullptr && manager->GetRoot() != nullptr) {
    std::vector<BvCmpntPosition> positions;
    {
      // The positions are copied under the tree lock and drawn after it is released, so the GL
      // work does not hold up other users of the tree. The root itself is not among them.
      ScopedLock tree(manager->TreeLock());
      BvCmpnt* root = manager->GetRoot();
      for (BvCmpnt* n = bvcmp::NextBelow(root, root); n != nullptr; n = bvcmp::NextBelow(n, root))
        if (n->GetLayer() == in.kind) positions.push_back(n->GetWorldPositionRecord());
    }
    gc.Enable(GL_BLEND);
    gc.BlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA);
    gc.LineWidth(2);
    for (const BvCmpntPosition& p : positions) {
      const BvCmpntBox box{p.Position(), p.Scale() * 0.5};
      // This is the squared half diagonal, so the second colour goes to boxes whose half diagonal
      // is under 5: a scale of 4 each way gives 12, a scale of 10 gives 75.
      const double extent = box.halfSize.Dot(box.halfSize);
      GfxDrawOrientedBox(gc, p.orientation, box, 0x2080FF, extent < 25 ? 0x104080 : kGfxNoColour);
    }
    gc.Disable(GL_BLEND);
    gc.LineWidth(1);
  }
  if ((in.diagnostics & 4u) != 0) {
    gc.LineWidth(2);
    gc.AddDepthOffset(-32);
    CQuaternion turn;
    // The conjugate of a unit quaternion is its inverse, so the marker's box is turned the
    // opposite way to the stored orientation.
    in.marker.orientation.Conjugate(turn);
    GfxDrawOrientedBox(gc, turn, BvCmpntBox{in.marker.Position(), CPoint3D(5, 5, 5)}, 0, 0xFFFFFF);
    gc.AddDepthOffset(32);
    gc.LineWidth(1);
  }
  // True in run mode unless diagnostics bit 2 is set.
  return in.runMode && (in.diagnostics & 2u) == 0;
}

bool PanelRenderer::Pass6(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in) {
  if (in.dragMode == 3) {
    const double x0 = in.zoomRect[0], y0 = in.zoomRect[1], x1 = in.zoomRect[2], y1 = in.zoomRect[3];
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const uint32_t colours[4] = {0x00FFFF, 0x808FFF, 0x00FFFF, 0x8080FF};
    gc.Enable(GL_COLOR_LOGIC_OP);
    // Exclusive-or drawing inverts what is beneath, so the rectangle shows on light and dark parts
    // alike.
    gc.LogicOp(GL_XOR);
    gc.Begin(GL_LINE_LOOP);
    for (int i = 0; i < 4; ++i) {
      CRay3D ray;
      c.RayFromPoint(corners[i][0], corners[i][1], ray);
      ColourOf(gc, colours[i]);
      // Each window corner becomes a world point one ray direction away from the ray's start, so
      // the rectangle can be drawn with the camera's matrices still in place.
      gc.Vertex3dv(ray.start + ray.direction);
    }
    gc.End();
    gc.Disable(GL_COLOR_LOGIC_OP);
  }
  // This state is left on when the pass returns: no depth test, alpha blending and stippled lines
  // two pixels wide.
  gc.Disable(GL_DEPTH_TEST);
  gc.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gc.LineWidth(2);
  gc.Enable(GL_LINE_STIPPLE);
  return false;
}

void PanelRenderer::DrawRuler(GfxContext& gc, BvCmpntGfxCtxt& c, BvCmpntMan* manager) {
  const double w = c.viewWidth, h = c.viewHeight;
  c.PushWindowSpace(gc);
  gc.Disable(GL_DEPTH_TEST);
  gc.Disable(GL_LIGHTING);
  gc.LineWidth(1);
  auto line = [&](double xa, double ya, double xb, double yb) {
    gc.Vertex3dv(WindowSpace(c, xa, ya));
    gc.Vertex3dv(WindowSpace(c, xb, yb));
  };
  gc.Color3d(0.75, 0.9, 1.0);
  gc.Begin(GL_QUADS);
  // The bands are 18 pixels high along the top and 36 wide down the left side. RulerMarks uses the
  // same two numbers for its lines and for the area it leaves free.
  const std::array<double, 4> bands[] = {{0, 0, w, 18}, {0, 0, 36, h}};
  for (const std::array<double, 4>& band : bands) {
    gc.Vertex3dv(WindowSpace(c, band[0], band[1]));
    gc.Vertex3dv(WindowSpace(c, band[0], band[3]));
    gc.Vertex3dv(WindowSpace(c, band[2], band[3]));
    gc.Vertex3dv(WindowSpace(c, band[2], band[1]));
  }
  gc.End();
  gc.Color3d(0, 0, 0);
  gc.Begin(GL_LINES);
  line(36, 18, w, 18);
  line(36, 18, 36, h);
  gc.End();

  // A mark that lost its label to crowding arrives here as a minor one, so it is drawn in grey.
  const std::vector<RulerMark> marks = RulerMarks(c);
  for (const RulerMark& m : marks) {
    gc.Color3d(m.major ? 0 : 0.25, m.major ? 0 : 0.25, m.major ? 0 : 0.25);
    gc.Begin(GL_LINES);
    line(m.from.x, m.from.y, m.to.x, m.to.y);
    gc.End();
    if (m.label && manager != nullptr) {
      const double black[3] = {0, 0, 0};
      char text[32];
      std::snprintf(text, sizeof text, "%d", m.value);
      manager->Gfx().Graphics().DrawCellTextAtWindowPoint(text, c, m.labelAt.x, m.labelAt.y + 6, black, nullptr);
    }
  }
  gc.Enable(GL_DEPTH_TEST);
  gc.Enable(GL_LIGHTING);
  BvCmpntGfxCtxt::PopWindowSpace(gc);
}

bool PanelRenderer::Pass7(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager) {
  if (in.kind == kPanel2D && in.settings.ruler) DrawRuler(gc, c, manager);
  DrawTip(gc, c, in, manager);
  if (in.kind == kPanel2D) {
    std::lock_guard<std::mutex> hold(overlayLock_);
    // Both lists are emptied, so a panel without overlays does not hand out points from an earlier
    // frame.
    overlayPoints_.clear();
    c.overlayPoints.clear();
    return false;
  }
  gc.Disable(GL_LIGHT1);
  gc.Enable(GL_LIGHT0);
  gc.Lightfv(GL_LIGHT0, GL_AMBIENT, CPoint4D(0.15, 0.15, 0.15, 1));
  gc.Lightfv(GL_LIGHT0, GL_DIFFUSE, CPoint4D(1, 1, 1, 1));
  gc.Lightfv(GL_LIGHT0, GL_SPECULAR, CPoint4D(0, 0, 0, 1));
  // The light follows the viewer: column 2 of the inverse view points from the scene back to the
  // camera. The scene's own light settings are replaced here, and Pass2 sets them again in the
  // next frame.
  gc.Lightfv(GL_LIGHT0, GL_POSITION, Direction(Column(c.GetInverseView(), 2)));
  gc.Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);
  gc.Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
  gc.Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 0);
  gc.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
  gc.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, CPoint4D(0, 0, 0, 1));
  // A placement without a name is treated as none, and the plain grey overlays are drawn.
  const bool preview = in.placement.active && !in.placement.name.empty();
  if (preview) {
    DrawOverlays(gc, c, &in.placement.transform, CPoint3D(1.0, 0.85, 0.5), CPoint3D(0, 10, 0), manager);
  } else {
    DrawOverlays(gc, c, nullptr, CPoint3D(0.5, 0.5, 0.5), CPoint3D(), manager);
  }
  // Read after the overlays are drawn, since drawing them is what collects the points. The local
  // copy lets the label below be placed without holding the lock.
  std::vector<BvCmpntGfxCtxt::OverlayPoint> points = c.GetOverlayPoints();
  {
    std::lock_guard<std::mutex> hold(overlayLock_);
    overlayPoints_ = points;
  }
  // The preview's name sits above its first overlay point; with none
  // collected there is nowhere to put it and no label is drawn.
  BvCmpntGfx* graphics = GraphicsOf(manager);
  if (preview && !points.empty() && graphics != nullptr) {
    c.PushWindowSpace(gc);
    gc.Disable(GL_DEPTH_TEST);
    gc.Disable(GL_LIGHTING);
    const double black[3] = {0, 0, 0}, box[3] = {1.0, 0.85, 0.5};
    graphics->DrawCellTextAtWindowPoint(in.placement.name.c_str(), c, points.front().x, 7, black, box);
    gc.Enable(GL_DEPTH_TEST);
    gc.Enable(GL_LIGHTING);
    BvCmpntGfxCtxt::PopWindowSpace(gc);
  }
  gc.DisableCounted(GL_LIGHT0);
  gc.EnableCounted(GL_LIGHT1);
  return false;
}

void PanelRenderer::DrawOverlays(GfxContext& gc, BvCmpntGfxCtxt& c, const CMatrix4D* preview,
                                 const CPoint3D& colour, const CPoint3D& offset, BvCmpntMan* manager) {
  // A drawer that has been set replaces the built-in axes entirely; those take just the x and y of
  // the offset.
  if (overlayDrawer_) {
    overlayDrawer_(gc, c, preview, colour, offset);
    return;
  }
  if (BvCmpntGfx* graphics = GraphicsOf(manager)) graphics->DrawAxesGizmo(c, preview, offset.x, offset.y, colour);
}

TipPlacement PlaceTip(const TipPicture& tip, double width, double height, double viewWidth, double viewHeight) {
  TipPlacement p;
  // The size of the level sets the scale and its sign is ignored: 128 and -128 both give 0.5, and
  // anything past 256 stays at 1.
  const double a = std::min(256, std::abs(tip.level)) / 256.0;
  if (tip.graphic) {
    p.scaleX = p.scaleY = a;
  } else {
    // Each line 18 x a / 256 pixels high.
    const double lines = static_cast<double>(std::max<size_t>(1, tip.lines.size()));
    // The scale cancels the text's own height: two lines at full level come out 36 pixels high
    // whatever the cell size. A zero height gives scale 0, and DrawTip then draws nothing.
    p.scaleX = p.scaleY = height > 0 ? a * 18 * lines / height : 0;
  }
  p.halfWidth = width * p.scaleX / 2;
  p.halfHeight = height * p.scaleY / 2;
  p.centreX = tip.x - viewWidth / 2;
  p.centreY = viewHeight / 2 - tip.y;
  const double right = viewWidth / 2, top = viewHeight / 2;
  // The tip is pushed back inside the view. In a view 800 wide, a tip at x = 790 with half width
  // 50 has its centre at 390 and is moved to 350. The left and bottom edges are tested last, so
  // they win when the tip is larger than the view.
  if (p.centreX + p.halfWidth > right) p.centreX = right - p.halfWidth;
  if (p.centreX - p.halfWidth < -right) p.centreX = -right + p.halfWidth;
  if (p.centreY + p.halfHeight > top) p.centreY = top - p.halfHeight;
  if (p.centreY - p.halfHeight < -top) p.centreY = -top + p.halfHeight;
  return p;
}

void PanelRenderer::DrawTip(GfxContext& gc, BvCmpntGfxCtxt& c, const FrameInputs& in, BvCmpntMan* manager) {
  const TipPicture& tip = in.tip;
  if (tip.level == 0) return;
  BvCmpntGfx* graphics = GraphicsOf(manager);
  double width = 0, height = 0;
  size_t longest = 0;
  for (const std::string& line : tip.lines) longest = std::max(longest, line.size());
  if (tip.graphic) {
    if (tipTexture_->GetTextureName() == 0) return;
    // The square the component was given to draw in, from the texture's
    // lower left corner.
    width = tipTexture_->GetImageWidth();
    height = tipTexture_->GetImageHeight();
    if (tip.size > 0) {
      // The tip may have been given less than the whole texture to draw in; the smaller of the two
      // is shown.
      width = std::min(width, tip.size);
      height = std::min(height, tip.size);
    }
  } else {
    if (tip.lines.empty() || graphics == nullptr) return;
    width = static_cast<double>(longest) * bvcmp::ManagerGfx::kCellWidth;
    height = static_cast<double>(tip.lines.size()) * bvcmp::ManagerGfx::kCellHeight;
  }
  const TipPlacement p = PlaceTip(tip, width, height, c.viewWidth, c.viewHeight);
  // Covers a level or text that scales to nothing, and keeps an empty tip from leaving just its
  // frame.
  if (p.halfWidth <= 0 || p.halfHeight <= 0) return;
  c.PushWindowSpace(gc);
  gc.Disable(GL_DEPTH_TEST);
  gc.Disable(GL_LIGHTING);
  const double z = 1 - c.farLimit;
  auto corners = [&](double margin, CPoint3D out[4]) {
    const double l = p.centreX - p.halfWidth - margin, r = p.centreX + p.halfWidth + margin;
    const double b = p.centreY - p.halfHeight - margin, t = p.centreY + p.halfHeight + margin;
    out[0] = CPoint3D(l, b, z);
    out[1] = CPoint3D(r, b, z);
    out[2] = CPoint3D(r, t, z);
    out[3] = CPoint3D(l, t, z);
  };
  CPoint3D frame[4];
  // The frame is the same rectangle two pixels larger on each side. It is drawn first, so the
  // picture covers all but its rim.
  corners(2, frame);
  BvCmpntGfxCtxt::DrawGreyQuad(gc, frame);
  CPoint3D picture[4];
  corners(0, picture);
  if (tip.graphic) {
    gc.Enable(GL_TEXTURE_2D);
    gc.BindTexture(tipTexture_->GetTextureName());
    gc.Color4dv(CPoint4D(1, 1, 1, 1));
    // Just the used part of the texture is shown: a width of 200 in a texture 512 wide gives u =
    // 0.39.
    const double u = width / std::max(1, tipTexture_->GetTextureWidth());
    const double v = height / std::max(1, tipTexture_->GetTextureHeight());
    const double coords[4][2] = {{0, 0}, {u, 0}, {u, v}, {0, v}};
    gc.Begin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
      gc.TexCoord2d(coords[i][0], coords[i][1]);
      gc.Vertex3dv(picture[i]);
    }
    gc.End();
    gc.BindTexture(0);
    gc.Disable(GL_TEXTURE_2D);
  } else {
    gc.Color3d(240 / 255.0, 240 / 255.0, 240 / 255.0);
    gc.Begin(GL_QUADS);
    for (const CPoint3D& corner : picture) gc.Vertex3dv(corner);
    gc.End();
    const double black[3] = {0, 0, 0};
    const double lineHeight = 2 * p.halfHeight / static_cast<double>(tip.lines.size());
    // Back from centred coordinates to window pixels with y down: in a view 600 high, a centre at
    // 100 with half height 18 gives a top of 182. Each line of text is then placed at the middle
    // of its share of the height.
    const double top = c.viewHeight / 2 - (p.centreY + p.halfHeight);
    const double centreX = p.centreX + c.viewWidth / 2;
    for (size_t i = 0; i < tip.lines.size(); ++i)
      graphics->DrawCellTextAtWindowPoint(tip.lines[i].c_str(), c, centreX,
                                          top + (static_cast<double>(i) + 0.5) * lineHeight, black, nullptr);
  }
  gc.Enable(GL_DEPTH_TEST);
  gc.Enable(GL_LIGHTING);
  BvCmpntGfxCtxt::PopWindowSpace(gc);
}

std::vector<RulerMark> RulerMarks(const BvCmpntGfxCtxt& c) {
  std::vector<RulerMark> marks;
  const double w = c.viewWidth, h = c.viewHeight;
  const bool hasSize = w > 0 && h > 0;
  const CMatrix4D& iv = c.GetInverseView();
  const CPoint3D target = c.GetTarget();
  const CPlane3D plane = c.GetTargetPlane();
  bool haveLabel = false;
  CPoint2D lastLabel;
  for (int band = 0; band < 2; ++band) {
    // Band 0 is the ruler along the top and follows the camera's right axis; band 1, down the left
    // side, follows its up axis.
    const CPoint3D axis = Column(iv, band);
    CRay3D ray;
    if (band == 0) {
      c.RayFromPoint(w, h / 2, ray);
    } else {
      c.RayFromPoint(w / 2, h, ray);
    }
    double e = 0;
    const double across = ray.direction.Dot(plane.normal);
    // The ray through the middle of the view's edge is cut with the target plane, and its distance
    // from the target is half of what the view spans along this axis. A ray parallel to the plane
    // leaves 0, which gives no marks.
    if (across != 0) e = (ray.PointAt((plane.point - ray.start).Dot(plane.normal) / across) - target).Length();
    const double span = band == 0 ? w / 64 : h / 64;
    // The value passed is the world length of 32 pixels: a view 1280 wide with e = 100 gives 100 /
    // 20 = 5, so the step is 10, or 64 pixels. A step greater than that value keeps the main marks
    // more than 32 pixels apart.
    const double step = RulerStep(span > 0 ? e / span : 0, hasSize);
    const double coordinate = target.Dot(axis);
    // Moves the start to a multiple of the step, so the marks sit on round coordinates: at 37 with
    // step 10 the remainder is 7 and the start is 30. For -37 it is -30, as fmod keeps the sign.
    const CPoint3D start = target - axis * std::fmod(coordinate, step);
    const double tick = step / 10;
    const long n = static_cast<long>(e / tick);
    for (long j = -n; j < n; ++j) {
      const CPoint3D p = start + axis * (static_cast<double>(j) * tick);
      CPoint2D at;
      c.WorldToWindow(p, at);
      const double pos = band == 0 ? at.x : at.y;
      // Leaves out marks that would run into the other band or come within 10 pixels of the far
      // edge.
      if (band == 0 ? (pos < 36 || pos > w - 10) : (pos < 18 || pos > h - 10)) continue;
      RulerMark m;
      m.value = static_cast<int>(p.Dot(axis));
      const bool major = j % 10 == 0;
      const CPoint2D labelAt = band == 0 ? CPoint2D(pos, 0) : CPoint2D(30, pos);
      if (major) {
        const double dx = labelAt.x - lastLabel.x, dy = labelAt.y - lastLabel.y;
        // Labels need 32 pixels between them (1024 is 32 squared), except that zero and the very
        // first are shown regardless. The last position carries over from the top band to the left
        // one.
        m.label = m.value == 0 || !haveLabel || dx * dx + dy * dy >= 1024;
      }
      m.major = m.label;
      if (m.label) {
        haveLabel = true;
        lastLabel = labelAt;
        m.labelAt = labelAt;
        // The ruler shows distances without a sign; the test for zero above has already used the
        // signed value.
        m.value = std::abs(m.value);
      }
      const double length = m.label ? 16 : 4;
      if (band == 0) {
        // Ticks start at the band's inner border and run outwards, 16 pixels for a labelled mark
        // and 4 for the others.
        m.from = CPoint2D(pos, 18);
        m.to = CPoint2D(pos, 18 - length);
      } else {
        m.from = CPoint2D(36 - length, pos);
        m.to = CPoint2D(36, pos);
      }
      marks.push_back(m);
    }
  }
  return marks;
}

}  // namespace bvpnl
