// Drawing the retained graphics commands of components, and rendering the
// commands of a drawing area into its texture.
#include <cstdint>
#include <limits>

#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/text3d.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/view/decorations.h"

namespace {

// Passes and drawn commands of one limited call.
constexpr int kPassLimit = 256;
// The limit is tested only at an end-of-drawing marker, so 300 commands ahead of the next marker
// still go into one pass.
constexpr int kCommandsPerPass = 256;
// The restored quad reaches this far past the area on every side.
constexpr double kEpsilon = 0x1p-22;

using Cmd = BvCmpntGfxCmd;

bool IsText(const BvCmpntGfxCmd& cmd) { return Cmd::IsText(cmd.kind); }
bool IsShape(uint32_t kind) { return Cmd::IsShape(kind); }

// Sizes, widths and colours come from macros: whatever a double holds, they
// convert without undefined behaviour. A side that is NaN or outside the int
// range gives 0 (no texture).
int SideOf(double value) {
  // The negated comparison also catches NaN, which would slip through a plain value < 0. What
  // passes is truncated, so 99.9 gives 99.
  if (!(value >= 0) || value >= static_cast<double>(std::numeric_limits<int>::max())) return 0;
  return static_cast<int>(value);
}
// A line width or point size: NaN or negative gives 1.
double WidthOf(double value) { return value >= 0 ? value : 1.0; }
// Truncates rather than rounds: 0.5 becomes 127.5 and then 127. NaN fails v > 0 and gives 0, and
// channels above 1 stop at 255.
uint32_t ByteOf(double channel) {
  const double v = channel * 255;
  if (!(v > 0)) return 0;
  return v >= 255 ? 255u : static_cast<uint32_t>(v);
}
// Red goes into the lowest byte and alpha into the highest, so opaque red (1, 0, 0, 1) packs to
// 0xFF0000FF.
uint32_t PackedColour(const CPoint4D& c) {
  return ByteOf(c.x) | ByteOf(c.y) << 8 | ByteOf(c.z) << 16 | ByteOf(c.w) << 24;
}

// Relies on width 1 being in force between commands. The caller must set the width back to 1 when
// `changed` comes out true.
void SetLineWidth(GfxContext& gc, double width, bool& changed) {
  changed = width != 1;
  if (changed) gc.LineWidth(width);
}

}  // namespace

void BvCmpntGfx::SplitText(const std::string& joined, std::string& font, std::string& text) {
  // The font is the first token between bars (leading bars skipped); the
  // text is what follows the first font-length + 1 characters, so that
  // "|Hi|there" names the font "Hi" and the text "|there".
  const std::size_t first = joined.find_first_not_of('|');
  if (first == std::string::npos) {
    font.clear();
  } else {
    const std::size_t end = joined.find('|', first);
    font = joined.substr(first, end == std::string::npos ? std::string::npos : end - first);
  }
  // The length is taken before the Arial default is filled in, so a string with no font still
  // loses just one character: "||" gives Arial and the text "|".
  const std::size_t from = font.size() + 1;
  text = from < joined.size() ? joined.substr(from) : std::string();
  if (font.empty()) font = "Arial";
}

// Plays the children of a command into its own texture and then draws it, as `render` and `draw`
// ask. The head of the child list is copied before ForgetChildren, since from then on only the
// local pointer leads to the commands, which RenderCmdList hands back to this command's pool one
// by one.
void BvCmpntGfx::RenderCmd(BvCmpntGfxCmd* cmd, bool render, bool draw) {
  if (cmd == nullptr) return;
  BvCmpntGfxCmd* children = cmd->firstChild;
  cmd->ForgetChildren();
  RenderCmdList(cmd, &children, nullptr, render, draw, true, cmd);
}

// Builds ahead of drawing what DrawCmd will call: the list of a model, the lists of a shape, or
// the measured size of a text. Other kinds need nothing. It records display lists, so it must not
// run while another list is being recorded.
void BvCmpntGfx::PrepareCmd(BvCmpntGfxCmd* cmd) {
  if (cmd == nullptr) return;
  if (cmd->kind == Cmd::kModel) {
    ComplexModel* record = cmd->model;
    if (record != nullptr) {
      // A list recorded at another quality is dropped here; the zero id then makes the next block
      // record it again.
      if (record->level != shapeQuality && record->list != 0) {
        gc.DeleteList(static_cast<int>(record->list));
        record->list = 0;
      }
      // Textures are prepared before NewList so that this work is not recorded into the model's
      // list.
      if (record->list == 0) {
        if (record->model != nullptr) record->PrepareTextures(gc);
        record->list = static_cast<uint32_t>(gc.GenList());
        record->listContext = &gc;
        gc.NewList(static_cast<int>(record->list));
        segments->DrawFaces(*record);
        gc.EndList();
        record->level = shapeQuality;
      }
    }
    // DrawCmd falls back to the box outline when a model has no list, so the box must exist as
    // well.
    BuildShapeList(Cmd::kBox, 0.5, 0.5, 0.5);
  } else if ((cmd->kind & Cmd::kShapeBit) != 0) {
    PrepareShapeKinds(ShapeKindBit(cmd->kind));
  } else if (IsText(*cmd)) {
    std::string font, text;
    SplitText(cmd->text, font, text);
    if (active.fontCache == nullptr) EnsureFontCache();
    CPoint3D pen;
    uint32_t lines = 0;
    const double unit[2] = {1, 1};
    // Lays the text out at unit scale without colours, to learn its extent. The pen and line count
    // that come back are stored in the command, where the kText branch of DrawCmd reads them to
    // work out its scale.
    active.fontCache->DrawText(font.c_str(), kTextSize, text.c_str(), &pen, &lines, unit, nullptr, nullptr, 0,
                               true, false);
    cmd->textSize = CPoint2D(pen.x, -pen.y);
    cmd->scale = pen.z;
    cmd->lineCount = static_cast<int32_t>(lines);
  }
}

// Bit k stands for the kind kFirstShape + k, so the mask 5 builds the first and the third shape.
// The loop ends once no set bit is left.
void BvCmpntGfx::PrepareShapeKinds(uint32_t kinds) {
  for (uint32_t k = 0; kinds != 0; ++k, kinds >>= 1)
    if ((kinds & 1) != 0) BuildShapeList(static_cast<int>(kFirstShape + k), 0.5, 0.5, 0.5);
}

// Draws one command and puts back the matrix, texture binding, blend count and winding it changed.
// `parent` matters only to the commands that create or delete a drawing area, and they do nothing
// when it is null. A null `transform` means the command's own. There must be no return between
// PushMatrix and the PopMatrix at the end, or the matrix stack goes out of step.
void BvCmpntGfx::DrawCmd(BvCmpntGfxCmd* parent, BvCmpntGfxCmd* cmd, const CMatrix4D* transform,
                         bool prepare) {
  if (cmd == nullptr) return;
  if (prepare) PrepareCmd(cmd);
  gc.PushMatrix();

  // Texture and blending.
  const BvCmpntGfxTexture& texture = cmd->texture;
  const bool textured = texture.GetTextureName() != 0;
  bool unbind = false, textureMatrix = false, blendOn = false, blendOff = false;
  if (!textured && !IsText(*cmd)) {
    gc.BindTexture(0);
    // Only an untextured command with a fill alpha of exactly 1 is drawn without blending. Models
    // and smooth lines are excluded whatever their alpha; a smooth line fades to alpha 0 at its
    // edges and needs the blend. The two flags record which counted call has to be undone at the
    // end.
    if (cmd->kind != Cmd::kModel && cmd->kind != Cmd::kSmoothLine && cmd->fillColour.w == 1.0) {
      gc.DisableCounted(GL_BLEND);
      blendOff = true;
    } else {
      blendOn = true;
    }
  } else {
    unbind = true;
    if (textured) {
      gc.BindTexture(texture.GetTextureName());
      if (texture.GetImageWidth() != texture.GetTextureWidth() ||
          texture.GetImageHeight() != texture.GetTextureHeight()) {
        // Texture coordinates 0..1 cover the image part.
        gc.MatrixMode(GL_TEXTURE);
        gc.PushMatrix();
        CMatrix4D scale;
        // An image 100 wide in a texture 128 wide gives 0.78125, so coordinate 1 lands on the
        // image's edge and not in the padding.
        scale.m[0] = static_cast<double>(texture.GetImageWidth()) / texture.GetTextureWidth();
        scale.m[5] = static_cast<double>(texture.GetImageHeight()) / texture.GetTextureHeight();
        gc.LoadMatrixd(scale);
        gc.MatrixMode(GL_MODELVIEW);
        textureMatrix = true;
      }
    }
    blendOn = true;
  }
  if (blendOn) {
    gc.EnableCounted(GL_BLEND);
    gc.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  // During passes into a texture RenderCmdList has already switched normalising off, so only the
  // final draw follows the command's own setting.
  if (!prepare) {
    if (cmd->normalise != 0) {
      gc.Enable(GL_NORMALIZE);
    } else {
      gc.Disable(GL_NORMALIZE);
    }
  }
  const CMatrix4D& m = transform != nullptr ? *transform : cmd->transform;
  gc.MultMatrixd(m);
  const bool mirrored = m.IsMirrored();
  const uint32_t kind = cmd->kind;
  const bool solid = kind == Cmd::kModel || IsShape(kind);
  // A mirroring transform reverses the winding of the faces. Without the switch, culling would
  // remove the front faces of solids and keep the back ones.
  if (solid && mirrored) gc.FrontFace(GL_CW);

  switch (kind) {
    case Cmd::kClear:
      gc.SetClearColor(cmd->fillColour);
      gc.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    case Cmd::kCreateArea:
      if (parent != nullptr) {
        // SideOf and PackedColour bring the macro's doubles into range first. The new texture
        // belongs to the parent, so a create command replaces the area it is being drawn into.
        parent->texture.CreateFilled(gc, SideOf(cmd->vector.x), SideOf(cmd->vector.y),
                                     PackedColour(cmd->fillColour), cmd->lineWidth == 0);
        gc.Flush();
      }
      break;
    case Cmd::kDeleteArea:
      if (parent != nullptr) parent->texture.Release();
      break;
    case Cmd::kModel: {
      gc.Color4dv(cmd->fillColour);
      // Zero means no recorded list. A model that is absent or not yet prepared shows as a box
      // outline in the fill colour.
      const int list = cmd->model != nullptr && cmd->model->list != 0 ? static_cast<int>(cmd->model->list)
                                                                      : OutlineList(Cmd::kBox);
      if (list != 0) gc.CallList(list);
      break;
    }
    case Cmd::kBoxEdges:
      gc.Color4dv(cmd->fillColour);
      GfxDrawBoxEdges(gc, CPoint3D(), cmd->vector);
      break;
    case Cmd::kPoint:
      // A size of 0 leaves the current point size as it is.
      if (cmd->lineWidth != 0) gc.PointSize(WidthOf(cmd->lineWidth));
      gc.Color4dv(cmd->fillColour);
      gc.Begin(GL_POINTS);
      gc.Vertex3d(0, 0, 0);
      gc.End();
      break;
    case Cmd::kLine:
    case Cmd::kUnitLineAlone:
    case Cmd::kUnitLine: {
      gc.Color4dv(cmd->fillColour);
      bool changed = false;
      SetLineWidth(gc, WidthOf(cmd->lineWidth), changed);
      gc.Begin(GL_LINES);
      if (kind == Cmd::kLine) {
        gc.Vertex3d(0, 0, 0);
        gc.Vertex3dv(cmd->vector);
      } else {
        // These kinds ignore the vector: the line runs one unit along y, centred on the origin,
        // and the transform gives it length and direction.
        gc.Vertex3d(0, -0.5, 0);
        gc.Vertex3d(0, 0.5, 0);
      }
      gc.End();
      if (changed) gc.LineWidth(1);
      break;
    }
    case Cmd::kSmoothLine: {
      CPoint3D d = cmd->vector;
      const double length = d.Length();
      if (length != 0) d = d * (1 / length);
      // `p` is perpendicular to the line in the xy plane and half the width long. For the vector
      // (10, 0, 0) and width 4 it is (0, 2, 0), so the strip covers y from -2 to 2. A zero vector
      // makes `p` zero too, and the quads collapse to nothing.
      const CPoint3D p = CPoint3D(-d.y, d.x, 0) * (WidthOf(cmd->lineWidth) / 2);
      CPoint4D clear = cmd->fillColour;
      clear.w = 0;
      const CPoint3D origin;
      // The two quads below wind in opposite directions, so with culling on one half of the strip
      // would vanish.
      gc.DisableCounted(GL_CULL_FACE);
      gc.Normal3d(0, 0, 1);
      gc.Begin(GL_QUADS);
      gc.Color4dv(cmd->fillColour);
      gc.Vertex3dv(cmd->vector);
      gc.Vertex3dv(origin);
      // The fill colour sits on the centre line and the same colour with alpha 0 on both edges, so
      // the interpolation across each quad softens the line.
      gc.Color4dv(clear);
      gc.Vertex3dv(origin - p);
      gc.Vertex3dv(cmd->vector - p);
      gc.Vertex3dv(origin + p);
      gc.Vertex3dv(cmd->vector + p);
      gc.Color4dv(cmd->fillColour);
      gc.Vertex3dv(cmd->vector);
      gc.Vertex3dv(origin);
      gc.End();
      gc.EnableCounted(GL_CULL_FACE);
      break;
    }
    case Cmd::kAreaText:
    case Cmd::kText: {
      std::string font, text;
      SplitText(cmd->text, font, text);
      if (active.fontCache == nullptr) EnsureFontCache();
      CPoint3D pen;
      double scale[2];
      if (kind == Cmd::kAreaText) {
        // The low two bits of `align` choose left, centre or right and the next two top, middle or
        // bottom of the unit square. 0 gives (-0.5, 0.5), 5 gives (0, 0) and 10 gives (0.5, -0.5).
        pen = CPoint3D(((cmd->align & 3) - 1) * 0.5, -(((cmd->align >> 2) & 3) - 1) * 0.5, 0);
        scale[0] = cmd->vector.x;
        scale[1] = cmd->vector.y;
      } else {
        // Makes each line one unit high: two lines measured 240 high get the scale 2 / 240. A text
        // with no measured height keeps scale 1 and avoids the division by zero.
        const double s = cmd->textSize.y != 0 ? cmd->lineCount / cmd->textSize.y : 1.0;
        scale[0] = scale[1] = s;
      }
      const double textColour[3] = {cmd->lineColour.x, cmd->lineColour.y, cmd->lineColour.z};
      const double backColour[3] = {cmd->fillColour.x, cmd->fillColour.y, cmd->fillColour.z};
      uint32_t lines = 0;
      // The offset is added up rather than set, so the same amount must be taken back after the
      // text.
      gc.AddDepthOffset(-8);
      active.fontCache->DrawText(font.c_str(), kTextSize, text.c_str(), &pen, &lines, scale, textColour,
                                 cmd->fillColour.x >= 0 ? backColour : nullptr,
                                 static_cast<uint32_t>(cmd->align), false, true);
      gc.AddDepthOffset(8);
      break;
    }
    default:
      // A negative first component of the fill means no fill; the outline further down can still
      // be drawn.
      if (IsShape(kind) && cmd->fillColour.x >= 0) {
        gc.Color4dv(cmd->fillColour);
        CallShapeList(static_cast<int>(kind));
      }
      break;
  }
  if (solid && mirrored) gc.FrontFace(GL_CCW);

  if (textureMatrix) {
    gc.MatrixMode(GL_TEXTURE);
    gc.PopMatrix();
    gc.MatrixMode(GL_MODELVIEW);
  }
  // These calls are counted, so each must mirror the one made at the top, or blending would stay
  // wrong for later commands.
  if (blendOn) gc.DisableCounted(GL_BLEND);
  if (blendOff) gc.EnableCounted(GL_BLEND);
  if (unbind) gc.BindTexture(0);

  if (IsShape(kind)) {
    // A width not above 2^-22 (negative, or not a number) draws no outline.
    const double width = cmd->lineWidth;
    if (cmd->lineColour.x >= 0 && width > 0x1p-22) {
      // The winding was already put back after the fill, so the outline has to switch it again for
      // itself.
      if (mirrored) gc.FrontFace(GL_CW);
      gc.AddDepthOffset(-8);
      gc.Color4dv(cmd->lineColour);
      bool changed = false;
      SetLineWidth(gc, width, changed);
      const int list = OutlineList(static_cast<int>(kind));
      if (list != 0) gc.CallList(list);
      if (changed) gc.LineWidth(1);
      gc.AddDepthOffset(8);
      if (mirrored) gc.FrontFace(GL_CCW);
    }
  }
  gc.PopMatrix();
}

// With `render`, consumes commands from `*list` and draws them into the target's texture; with
// `draw`, then draws the target itself. Consumed commands return to the pool of `poolOwner`, by
// default the target. A limited call may stop early and leaves the rest in `*list`, so the caller
// has to keep that pointer for the next call.
BvCmpntGfx* BvCmpntGfx::RenderCmdList(BvCmpntGfxCmd* target, BvCmpntGfxCmd** list, const CMatrix4D* transform,
                                      bool render, bool draw, bool unlimited, BvCmpntGfxCmd* poolOwner) {
  if (target == nullptr) return this;
  if (poolOwner == nullptr) poolOwner = target;
  BvCmpntGfxCmd* empty = nullptr;
  if (list == nullptr) list = &empty;
  auto take = [&]() {
    // The list moves on and the link is cleared before the command is freed, so neither `*list`
    // nor the freed command leads into the other.
    BvCmpntGfxCmd* command = *list;
    *list = command->next;
    command->next = nullptr;
    poolOwner->FreeCmd(command);
  };
  // Asked afresh at each use, because a command in the list can create or release the texture
  // between two tests.
  auto hasTexture = [&]() { return target->texture.GetTextureName() != 0; };

  if (render) {
    PrepareCmd(target);
    int passes = 0;
    while (*list != nullptr) {
      // No texture: commands before a drawing area exists are discarded,
      // a DrawCreate makes it.
      const bool made = !hasTexture();
      while (!hasTexture() && *list != nullptr) {
        BvCmpntGfxCmd* command = *list;
        if (command->kind == Cmd::kCreateArea) {
          DrawCmd(target, command, &command->transform, true);
          gc.Flush();
        }
        take();
      }
      if (!hasTexture() || *list == nullptr) break;
      // A limited call that first had to make the area stops here. The drawing commands stay in
      // the list for a later call.
      if (made && !unlimited) break;

      // Passes into the texture.
      while (hasTexture() && *list != nullptr) {
        BvCmpntGfxTexture& texture = target->texture;
        const int iw = texture.GetImageWidth(), ih = texture.GetImageHeight();
        CMatrix4D projection;
        // Maps pixels to the -1 to 1 range with the origin in a corner: with a width of 200, x = 0
        // lands at about -1, 100 at about 0 and 200 at about 1. Depth z = 0 lands at -0.9999,
        // close to the near plane at z = 1.
        projection.m[0] = 2.0 / iw;
        projection.m[5] = 2.0 / ih;
        projection.m[10] = -0.0001;
        projection.m[12] = projection.m[13] = -0.9999997615814209;
        projection.m[14] = -0.9999;
        gc.MatrixMode(GL_PROJECTION);
        gc.LoadMatrixd(projection);
        gc.Viewport(iw, ih);
        gc.MatrixMode(GL_MODELVIEW);
        gc.LoadIdentity();
        if (target->depthTest != 0) {
          gc.Enable(GL_DEPTH_TEST);
          gc.Enable(GL_CULL_FACE);
        } else {
          gc.Disable(GL_DEPTH_TEST);
          gc.Disable(GL_CULL_FACE);
          gc.DepthMask(false);
        }
        gc.Disable(GL_LIGHTING);
        gc.Disable(GL_NORMALIZE);
        // A frame buffer belongs to the GL context it was made on; on any
        // other the pass restores the area's content and copies it back.
        const bool direct =
            texture.FramebufferUsableHere() && gc.BindFramebuffer(texture.GetFramebufferName());
        const int framebufferTexture = texture.GetTextureName();
        if (!direct) {
          // Only the image part of the power-of-two texture is restored, so
          // the content is not rescaled pass after pass.
          const double u = static_cast<double>(iw) / texture.GetTextureWidth();
          const double v = static_cast<double>(ih) / texture.GetTextureHeight();
          gc.BindTexture(framebufferTexture);
          // Nearest sampling copies texels one to one, so repeated restores do not blur the
          // content.
          gc.TexParameteri(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
          gc.TexParameteri(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
          gc.Color4dv(CPoint4D(1, 1, 1, 1));
          gc.Normal3d(0, 0, 1);
          gc.Begin(GL_QUADS);
          gc.TexCoord2d(u, v);
          gc.Vertex3d(iw + kEpsilon, ih + kEpsilon, 0);
          gc.TexCoord2d(0, v);
          gc.Vertex3d(-kEpsilon, ih + kEpsilon, 0);
          gc.TexCoord2d(0, 0);
          gc.Vertex3d(-kEpsilon, -kEpsilon, 0);
          gc.TexCoord2d(u, 0);
          gc.Vertex3d(iw + kEpsilon, -kEpsilon, 0);
          gc.End();
          gc.BindTexture(0);
        }
        // Enabled only after the restoring quad, so that this pass's alpha test does not drop
        // faint texels of the old content.
        gc.EnableCounted(GL_ALPHA_TEST);
        gc.AlphaFunc(0.0625);
        int drawn = 0;
        bool copyBack = true;
        while (*list != nullptr) {
          BvCmpntGfxCmd* command = *list;
          if (command->kind == Cmd::kEndDrawing) {
            take();
            // The pass goes on past a marker if more drawing follows. It ends when the list is
            // empty or the area is about to be replaced or deleted, so the finished content is
            // stored first. The command limit is also tested only here, which keeps a drawing from
            // being split in the middle.
            if (*list == nullptr || (*list)->kind == Cmd::kCreateArea || (*list)->kind == Cmd::kDeleteArea)
              break;
            if (!unlimited && drawn >= kCommandsPerPass) break;
            continue;
          }
          DrawCmd(target, command, &command->transform, true);
          // The kind is copied because take() gives the command back to the pool.
          const uint32_t kind = command->kind;
          take();
          ++drawn;
          if (kind == Cmd::kCreateArea) {
            // The area now has a new texture. Copying the frame back would overwrite its fresh
            // fill, and a new pass is needed to set the viewport and projection for its size.
            copyBack = false;
            break;
          }
          // A delete command released the texture, so there is nothing left to draw into or copy
          // back to.
          if (!hasTexture()) break;
        }
        gc.DisableCounted(GL_ALPHA_TEST);
        if (direct) {
          gc.BindFramebuffer(0);
        } else if (hasTexture() && copyBack) {
          // Without a frame buffer the pass was drawn into the current buffer, and its result
          // reaches the texture only through this copy.
          gc.BindTexture(target->texture.GetTextureName());
          gc.Disable(GL_LIGHTING);
          gc.CopyTexSubImage2DAt(target->texture.GetTextureName(), target->texture.GetTextureWidth(),
                                 target->texture.GetTextureHeight());
        }
        gc.BindTexture(0);
        // Undoes the DepthMask(false) of an area without depth test; while the mask is off, a
        // depth clear has no effect either.
        gc.DepthMask(true);
        ++passes;
        if (!unlimited && passes > kPassLimit) break;
      }
      // An unlimited call goes round again, so that commands after a deleted area are discarded up
      // to the next create.
      if (!unlimited) break;
    }
  }
  if (draw) {
    // Nothing is prepared here: the lists and text measures come from the PrepareCmd of this or an
    // earlier render call.
    DrawCmd(nullptr, target, transform != nullptr ? transform : &target->transform, false);
    gc.BindTexture(0);
  }
  return this;
}
