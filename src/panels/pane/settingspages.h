// The panel's settings pages: a grid page (locks, grid area, grid colours,
// subdivisions) and an appearance page (wireframe, anti-aliasing, ruler,
// view count, shadows, lighting, background, table, detail, brightness).
// Each page changes the settings of one view's panel kind through the
// view's setters as its controls change; closing a page writes the options
// to the profile. Nothing in the running panel opens them: an owner makes
// a page and shows its widget.
//
// Every control is a Qt widget named "control<id>" after its control id,
// so that a test (or an owner) finds it by name.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class BvCmpntPanelImage;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSlider;

namespace bvpnl {

class BvCmpntPanel;

namespace pagectl {
// Grid page.
inline constexpr int kGridLock = 15521, kObjectLock = 15522, kTableLock = 15546;
inline constexpr int kAreaX = 15523, kAreaY = 15524, kAreaZ = 15525;
inline constexpr int kShowGrid = 15526, kAxisColour = 15527, kMinorColour = 15528, kMajorColour = 15529;
inline constexpr int kSpinX = 15530, kSpinY = 15531, kSpinZ = 15532;
inline constexpr int kSubdivisions = 15533;
// Appearance page.
inline constexpr int kWireframe = 15580, kAliasing = 15596, kRuler = 15614, kViewCount = 15263;
inline constexpr int kShadows = 15549, kLighting = 15585, kBackground = 15561, kTable = 15024;
inline constexpr int kBackColour = 15242, kTableColour = 15548, kBackBrowse = 15539, kTableBrowse = 15026;
inline constexpr int kBackImage = 15537, kTableImage = 15028, kBackColourLabel = 15243, kTableColourLabel = 15027;
inline constexpr int kTableSize = 15547, kDetail = 15520, kBrightness = 15608;
// Icon list page.
inline constexpr int kIconList = 15238;
// The message shown after anti-aliasing changes.
inline constexpr uint32_t kAliasingNote = 20127;
}  // namespace pagectl

class SettingsPage : public QWidget {
 public:
  explicit SettingsPage(BvCmpntPanelImage& view, QWidget* parent = nullptr);
  // Writes the options to the profile.
  ~SettingsPage() override;
  // The control of an id (null when the page has none).
  QWidget* Control(int id) const;
  QCheckBox* Check(int id) const;
  QComboBox* Combo(int id) const;
  QLineEdit* Edit(int id) const;
  QSlider* Slider(int id) const;

 protected:
  BvCmpntPanelImage& view_;
  std::map<int, QWidget*> controls_;
  template <class W>
  W* Add(int id, W* widget);
};

class GridSettingsPage : public SettingsPage {
 public:
  explicit GridSettingsPage(BvCmpntPanelImage& view, QWidget* parent = nullptr);
  // The colour controls' values (packed red-green-blue); setting one acts
  // as choosing it.
  void SetColour(int id, uint32_t colour);
  uint32_t Colour(int id) const;
  // An up-down step of a spin control (15530 to 15532).
  void Spin(int id, int delta);

 private:
  void OnLocks();
  void OnArea();
  void OnGrid();
  std::map<int, uint32_t> colours_;
};

class AppearanceSettingsPage : public SettingsPage {
 public:
  // `setViewCount` is the pane's (null: the view count control does
  // nothing); `browse` picks an image for the background (15539) or table
  // (15026) box, from its current text: the chosen file, or empty when
  // cancelled (null: no browsing).
  AppearanceSettingsPage(BvCmpntPanelImage& view, std::function<void(unsigned)> setViewCount,
                         std::function<std::wstring(int, const std::wstring&)> browse, QWidget* parent = nullptr);
  void SetColour(int id, uint32_t colour);
  void Browse(int id);

 private:
  void OnBackground();
  void OnTable();
  std::function<void(unsigned)> setViewCount_;
  std::function<std::wstring(int, const std::wstring&)> browse_;
  uint32_t backColour_ = 0, tableColour_ = 0;
};

// The icon list page: one list whose items carry D = (icon record index)
// x 2^20 + value. Choosing an item of a tool icon (commands 9431 to 9433)
// gives every view of the pane the tool D mod 2^20 (a 2D view takes zoom
// for orbit); the record's state becomes D mod 8.
class IconListPage : public QWidget {
 public:
  explicit IconListPage(BvCmpntPanel& pane, QWidget* parent = nullptr);
  QListWidget* List() const { return list_; }
  // Adds an item with its data.
  void AddItem(const QString& text, uint32_t data);
  // What choosing an item with data `data` does.
  void Choose(uint32_t data);

 private:
  BvCmpntPanel& pane_;
  QListWidget* list_ = nullptr;
};

}  // namespace bvpnl
