// The panel's settings pages: a grid page (locks, grid area, grid colours,
// subdivisions) and an appearance page (wireframe, anti-aliasing, ruler,
// view count, shadows, lighting, background, table, detail, brightness).
// Each page changes the settings of one view's panel kind through the
// view's setters as its controls change; closing a page writes the options
// to the profile. Nothing in the running panel opens them: an owner makes
// a page (a window, top-level or its child) and shows it.
//
// Every control is a child window with its control id, one under the
// other; each tells the page of its changes the way controls do (WM_COMMAND,
// WM_HSCROLL).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/win/controls.h"
#include "ui/win/dialog.h"
#include "ui/win/window.h"

class BvCmpntPanelImage;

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

class SettingsPage : public bvui::Window {
 public:
  explicit SettingsPage(BvCmpntPanelImage& view, bvui::Window* parent = nullptr);
  // Writes the options to the profile.
  ~SettingsPage() override;
  // The control of an id (null when the page has none, or for another
  // kind).
  bvui::Window* Control(int id) const;
  bvui::ControlWindow* Check(int id) const;
  bvui::ComboBox* Combo(int id) const;
  bvui::ControlWindow* Edit(int id) const;
  bvui::TrackBar* Slider(int id) const;

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 protected:
  // Makes a control of the page in the next row; null when it could not be
  // made.
  bvui::ControlWindow* AddControl(int id, bvsys::ResControlKind kind, const std::wstring& text = {});
  bvui::ComboBox* AddCombo(int id, int first, int last);
  bvui::TrackBar* AddSlider(int id, int minimum, int maximum, int position);
  // What a control's change does (a trackbar's with its position). Set once
  // the control has its first value: making it tells nobody.
  void OnChange(int id, std::function<void()> handler) { changes_[id] = std::move(handler); }
  void OnSlide(int id, std::function<void(int)> handler) { slides_[id] = std::move(handler); }

  BvCmpntPanelImage& view_;

 private:
  template <class W>
  W* Place(int id, std::unique_ptr<W> control);
  std::vector<std::unique_ptr<bvui::Window>> controls_;
  std::map<int, std::function<void()>> changes_;
  std::map<int, std::function<void(int)>> slides_;
};

class GridSettingsPage : public SettingsPage {
 public:
  explicit GridSettingsPage(BvCmpntPanelImage& view, bvui::Window* parent = nullptr);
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
                         std::function<std::wstring(int, const std::wstring&)> browse,
                         bvui::Window* parent = nullptr);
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
class IconListPage : public bvui::Window {
 public:
  explicit IconListPage(BvCmpntPanel& pane, bvui::Window* parent = nullptr);
  ~IconListPage() override;
  bvui::ListBox* List() { return &list_; }
  // Adds an item with its data.
  void AddItem(const std::wstring& text, uint32_t data);
  // What choosing an item with data `data` does.
  void Choose(uint32_t data);

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  BvCmpntPanel& pane_;
  bvui::ListBox list_;
};

}  // namespace bvpnl
