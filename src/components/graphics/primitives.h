// The primitive components, the only ones that draw something of their own:
// a shape (a figure chosen by its "Shape" code, filled and outlined, with an
// optional image), a text sized to its lines, and a text box of fixed size.
// Each owns one graphics node that its "Property" handler fills from the
// property values and its "Redraw" handler writes; the manager's graphics
// walk takes the node through BuildGraphics.
//
// The property definitions are the kind's, shared by its components (see
// bvcmp::KindProperties) and never stored; only the values travel in the
// archive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/model/cmpnt.h"
#include "graphics/geometry/point.h"
#include "platform/gfx/bitmap.h"

namespace bvcmp {

// A colour property's word: the default without a stored value, 0 for an
// empty text, else the text read as an unsigned number.
uint32_t ColourWord(const BvCmpnt& component, std::string_view target, uint32_t defaultWord);
// Red, green, blue (bytes / 255 in single precision) and, with `alpha`,
// 1 - top byte / 255; with `none`, the word 0xFFFFFFFF gives -1, -1, -1, 1.
CPoint4D ColourOfWord(uint32_t word, bool alpha, bool none);
// The leading unsigned number of a text ("-1" gives 0xFFFFFFFF); 0 when
// there is none.
uint32_t ReadUnsignedText(const std::string& text);
double ReadDecimalText(const std::string& text);
// The node kind of a "Shape" code, and the half extents it sets (false:
// they stay).
uint32_t ShapeNodeKind(uint32_t code);
bool ShapeHalfExtents(uint32_t code, CPoint3D& half);
// The "Shape" list: sixteen lines "%*d%s\n" of width 3.
std::string ShapeListText();

}  // namespace bvcmp

// What the three kinds share: the node, the hooks and the event claims.
class BvCmpntPrimitive : public BvCmpnt {
 public:
  ~BvCmpntPrimitive() override;

  bool IsGroup() const override { return false; }
  bool IsRoot() const override { return false; }
  bool IsComponent() const override { return false; }
  bool IsPrimitive() const override { return true; }
  BvCmpntGfxNode* GetShapeGfx() override { return gfxNode_; }
  bool RunEvent(BvEventDispatcher& /*dispatcher*/, uint32_t /*sender*/, BvEventObject* /*event*/,
                BVE_Var* /*result*/, uint32_t /*count*/, BVE_Var* /*args*/) override {
    return false;
  }
  void OnPropertyChanged(const BvCmpntProperty* /*property*/, const BvCmpntValue* /*value*/) override {}
  // The component's runtime, made bare when there is none: primitives have
  // no macros to compile into it.
  BVE_Core* GetRuntime() override;
  // Only the native "Redraw" (word bit 1) and "Property" (bit 4) events.
  bool HasEventHandler(const BvEventObject* event, uint32_t word, bool& busy) const override;
  void RunPropertyEvent(BvEventDispatcher& dispatcher, uint32_t sender) override;
  void RunRedrawEvent(BvEventDispatcher& dispatcher, uint32_t sender) override;

  // The handlers' own work, without the dispatcher.
  virtual void ReadProperties() = 0;
  virtual void WriteNode() = 0;

  BvCmpntGfxNode* Node() const { return gfxNode_; }

 protected:
  BvCmpntPrimitive(const char* name, double sx, double sy, double sz, uint8_t nodeKind);
  // The own node when shown, else the grey bounds box.
  BvCmpntGfxNode* ChooseNode(bool& shown);

  BvCmpntGfxNode* gfxNode_ = nullptr;
};

class BvCmpnt_Shape : public BvCmpntPrimitive {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BvCmpnt_Shape);
  BvCmpnt_Shape();

  const char* GetArchiveClass() const override { return "shape"; }
  void Serialize(CBvArchive& archive) override;
  std::string GetDisplayName() const override;
  void ApplyProperties() override;
  bool BuildGraphics(GfxContext& gc, BvCmpntGfxNode*& out, bool& shown, bvcmp::TreeHost* host) override;
  // A changed "Model" is loaded before the component starts.
  void OnValuesChanged(bvcmp::TreeHost* host) override;

  void ReadProperties() override;
  void WriteNode() override;
  // Reads the "Image" file again into the pending image.
  void LoadImage();
  // Takes the model of "Model" for the node (shape code 201): from the
  // manager's model cache while the key is known, else from the file,
  // scaled to the unit cube with `unit` or only centred on the origin
  // (then "Unit" holds "1" or "0"). A file that does not load leaves the
  // node's model as it was.
  void LoadModel(bool unit);

  const CPoint4D& FillColour() const { return fillColor_; }
  const CPoint4D& OutlineColour() const { return outlineColor_; }
  double Thickness() const { return thickness_; }
  uint32_t ShapeCode() const { return shapeCode_; }
  bool HasPendingImage() const { return files_ && files_->pendingImage != nullptr; }
  const std::string& ModelKey() const { return files_ ? files_->modelKey : kNoText; }

 private:
  // The stored "Model" differs from the model path: take it and load.
  void TakeModelPath();
  bool UnitFlag() const { return GetStoredValueText("Unit") == "1"; }

  CPoint4D fillColor_{128 / 255.0, 192 / 255.0, 192 / 255.0, 1};
  CPoint4D outlineColor_{-1, -1, -1, 1};
  double thickness_ = 0;
  uint32_t shapeCode_ = 0xFFFFFFFFu;
  // What a shape of an image or a model keeps of its file, in a record of
  // its own made when it first names one: most shapes name none.
  struct Files {
    std::string imagePath;
    // The cache key of the model in use (empty: load from the file next),
    // and the "Model" text last taken.
    std::string modelKey;
    std::string modelPath;
    std::unique_ptr<bvgfx::CImage> pendingImage;
  };
  static const std::string kNoText;
  Files& OwnFiles();
  const std::string& ImagePath() const { return files_ ? files_->imagePath : kNoText; }
  const std::string& ModelPath() const { return files_ ? files_->modelPath : kNoText; }

  std::unique_ptr<Files> files_;
  bool textureReset_ = false;
};

class BvCmpnt_Text : public BvCmpntPrimitive {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BvCmpnt_Text);
  BvCmpnt_Text();

  const char* GetArchiveClass() const override { return "text"; }
  std::string GetDisplayName() const override;
  bool BuildGraphics(GfxContext& gc, BvCmpntGfxNode*& out, bool& shown, bvcmp::TreeHost* host) override;
  void OnGraphicsCompiled(BvCmpntGfxNode* node, bool shown, bvcmp::TreeHost* host) override;

  void ReadProperties() override;
  void WriteNode() override;

  const CPoint3D& TextColour() const { return textColor_; }
  const CPoint3D& BackgroundColour() const { return backgroundColor_; }
  const std::string& Text() const { return text_; }
  const std::string& Font() const { return font_; }

 protected:
  BvCmpnt_Text(const char* name, double sx, double sy, double sz);
  // The text layout flags of the node.
  virtual int32_t LayoutFlags() const { return 5; }

  CPoint3D backgroundColor_{32 / 255.0, 32 / 255.0, 32 / 255.0};
  CPoint3D textColor_{128 / 255.0, 192 / 255.0, 192 / 255.0};
  std::string text_;
  std::string font_;
};

class BvCmpnt_TextBox : public BvCmpnt_Text {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BvCmpnt_TextBox);
  BvCmpnt_TextBox();

  const char* GetArchiveClass() const override { return "textbox"; }
  std::string GetDisplayName() const override;
  void OnGraphicsCompiled(BvCmpntGfxNode* node, bool shown, bvcmp::TreeHost* host) override;

  void ReadProperties() override;

  double FontSize() const { return fontSize_; }
  uint32_t Alignment() const { return alignment_; }

 protected:
  int32_t LayoutFlags() const override { return static_cast<int32_t>(alignment_ | 0x70); }

 private:
  double fontSize_ = 12;
  uint32_t alignment_ = 0;
};
