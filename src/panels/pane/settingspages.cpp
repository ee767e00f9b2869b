/*
 * Builds settings pages row by row and passes each control change straight to the view or pane,
 * with no apply step. A page's constructor reads the current settings, makes the controls with
 * those values and registers handlers by control id; SettingsPage::WindowProc later looks the
 * handler up from the notification. The handlers mostly read the controls again and send a whole
 * group of values at once, while colours, which no control holds, live in members. The icon list
 * page stands apart from that base class and unpacks its action from the data of the chosen item.
 */
#include "panels/pane/settingspages.h"

#include <charconv>

#include "base/text/lengths.h"
#include "panels/pane/cmpntpanel.h"
#include "panels/view/panelimage.h"
#include "panels/view/viewsetters.h"
#include "panels/view/viewsettings.h"
#include "settings/options/appoptions.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace bvpnl {

namespace {

// The page's rows.
constexpr int kMargin = 4, kRowHeight = 24, kRowStep = 26, kRowWidth = 300;

// Rows are 26 apart and 24 high, which leaves a gap of 2: row 0 spans 4 to 28, row 2 spans 56 to
// 80.
RECT Row(size_t index) {
  const int top = kMargin + static_cast<int>(index) * kRowStep;
  return RECT{kMargin, top, kMargin + kRowWidth, top + kRowHeight};
}

std::wstring Text(const bvui::ControlWindow* edit) { return edit != nullptr ? edit->GetText() : std::wstring(); }

// "%.3f" whatever the locale.
std::wstring Fixed3(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
  // to_chars writes no terminating zero, so the text ends at result.ptr. 1.5 becomes "1.500".
  return std::wstring(buf, result.ptr);
}

// Gives the number stored with the selected item, not its position; a missing combo box counts as
// 0.
int SelectedData(const bvui::ComboBox* combo) {
  return combo != nullptr ? static_cast<int>(combo->GetItemData(combo->GetCurSel())) : 0;
}

void Show(bvui::Window* control, bool shown) {
  if (control != nullptr) control->ShowWindow(shown ? SW_SHOW : SW_HIDE);
}

}  // namespace

// ---- the page base ------------------------------------------------------------------------

SettingsPage::SettingsPage(BvCmpntPanelImage& view, bvui::Window* parent) : view_(view) {
  // Starts with the margins only; Place makes the page taller with each control.
  Create(parent, RECT{0, 0, 2 * kMargin + kRowWidth, 2 * kMargin});
}

SettingsPage::~SettingsPage() {
  // The setters have already changed the options by now, so closing a page has no way to cancel;
  // this only writes them out.
  theAppOptions.SaveAll();
  for (auto& control : controls_) control->DestroyWindow();
}

template <class W>
W* SettingsPage::Place(int id, std::unique_ptr<W> control) {
  // The next free row is the number of controls made so far. A control that fails to be created is
  // not stored, so it leaves no gap and the next one takes its row.
  if (!IsWindow() || !control->Create(this, Row(controls_.size()), static_cast<uint32_t>(id))) return nullptr;
  // The page owns the control from the next line on; callers get a plain pointer that is valid as
  // long as the page keeps it.
  W* made = control.get();
  controls_.push_back(std::move(control));
  const RECT last = Row(controls_.size() - 1);
  const RECT page = GetWindowRect();
  // Keeps the top left corner and fits the height to the last row: after the first control it is
  // 28 + 4 = 32.
  MoveWindow(RECT{page.left, page.top, page.left + 2 * kMargin + kRowWidth, page.top + last.bottom + kMargin});
  return made;
}

bvui::ControlWindow* SettingsPage::AddControl(int id, bvsys::ResControlKind kind, const std::wstring& text) {
  bvui::ControlWindow* control = Place(id, std::make_unique<bvui::ControlWindow>(kind));
  if (control != nullptr && !text.empty()) control->SetText(text);
  return control;
}

bvui::ComboBox* SettingsPage::AddCombo(int id, int first, int last) {
  bvui::ComboBox* combo = Place(id, std::make_unique<bvui::ComboBox>());
  if (combo == nullptr) return nullptr;
  // Each item stores its own number as data, so readers need not know that a list starts at
  // `first`.
  for (int i = first; i <= last; ++i) combo->SetItemData(combo->AddString(std::to_wstring(i)), static_cast<uintptr_t>(i));
  return combo;
}

bvui::TrackBar* SettingsPage::AddSlider(int id, int minimum, int maximum, int position) {
  bvui::TrackBar* slider = Place(id, std::make_unique<bvui::TrackBar>());
  if (slider == nullptr) return nullptr;
  // The range goes first, because a trackbar keeps its position within the range it has at that
  // moment.
  slider->SetRange(minimum, maximum);
  slider->SetPos(position);
  return slider;
}

bvui::Window* SettingsPage::Control(int id) const {
  for (const auto& control : controls_)
    if (control->GetDlgCtrlID() == static_cast<uint32_t>(id)) return control.get();
  return nullptr;
}

bvui::ControlWindow* SettingsPage::Check(int id) const {
  auto* control = dynamic_cast<bvui::ControlWindow*>(Control(id));
  // Check boxes, edits, buttons and labels share one class, so the cast alone does not tell them
  // apart; the kind must match too.
  return control != nullptr && control->Kind() == bvsys::ResControlKind::kCheckBox ? control : nullptr;
}
bvui::ComboBox* SettingsPage::Combo(int id) const { return dynamic_cast<bvui::ComboBox*>(Control(id)); }
bvui::ControlWindow* SettingsPage::Edit(int id) const {
  auto* control = dynamic_cast<bvui::ControlWindow*>(Control(id));
  return control != nullptr && control->Kind() == bvsys::ResControlKind::kEdit ? control : nullptr;
}
bvui::TrackBar* SettingsPage::Slider(int id) const { return dynamic_cast<bvui::TrackBar*>(Control(id)); }

LRESULT SettingsPage::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // A nonzero lparam is the handle of the sending control; menu and accelerator commands carry 0
  // and go to the base class.
  if (msg == WM_COMMAND && lparam != 0) {
    const uint16_t code = HIWORD(wparam);
    // The code is not matched to the kind of control; the id alone picks the handler.
    if (code == BN_CLICKED || code == EN_CHANGE || code == CBN_SELCHANGE)
      if (const auto it = changes_.find(LOWORD(wparam)); it != changes_.end()) {
        // Runs a copy, so the function stays alive even if the handler registers another one for
        // the same id.
        const std::function<void()> handler = it->second;
        handler();
      }
    return 0;
  }
  if (msg == WM_HSCROLL) {
    // WM_HSCROLL carries the trackbar's handle and not its id, so the id is looked up through the
    // window object.
    const bvui::Window* from = bvui::Window::FromHandle(static_cast<HWND>(lparam));
    if (from != nullptr)
      if (const auto it = slides_.find(static_cast<int>(from->GetDlgCtrlID())); it != slides_.end()) {
        const std::function<void(int)> handler = it->second;
        handler(static_cast<int16_t>(HIWORD(wparam)));
      }
    return 0;
  }
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

// ---- grid page ------------------------------------------------------------------------------

GridSettingsPage::GridSettingsPage(BvCmpntPanelImage& view, bvui::Window* parent) : SettingsPage(view, parent) {
  using namespace pagectl;
  using Kind = bvsys::ResControlKind;
  const bool is3D = view.GetPanelKind() != kPanel2D;
  const PanelSettings s = GetPanelSettings(view.GetPanelKind());
  const auto check = [this](int id, bool on) {
    if (bvui::ControlWindow* box = AddControl(id, Kind::kCheckBox)) box->SetCheck(on);
  };
  check(kGridLock, s.gridLock);
  check(kObjectLock, s.objectLock);
  // The table lock is stored as 2 for on and 0 for off, and OnLocks writes it back the same way.
  if (is3D) check(kTableLock, s.tableLock == 2);
  const double area[3] = {s.gridArea.x, s.gridArea.y, s.gridArea.z};
  const int areaIds[3] = {kAreaX, kAreaY, kAreaZ};
  for (int i = 0; i < 3; ++i) AddControl(areaIds[i], Kind::kEdit, Fixed3(area[i]));
  check(kShowGrid, view.GetShowGrid());
  // Filled before the buttons exist, since OnGrid sends all three colours whichever control
  // changed.
  colours_ = {{kAxisColour, s.gridAxisColour}, {kMinorColour, s.gridMinorColour}, {kMajorColour, s.gridMajorColour}};
  for (int id : {kAxisColour, kMinorColour, kMajorColour}) {
    AddControl(id, Kind::kButton);
    // A click sends the colours already held; a new colour comes in through SetColour.
    OnChange(id, [this] { OnGrid(); });
  }
  AddSlider(kSubdivisions, 1, 10, s.gridSubdivisions);

  // Handlers come after every control has its value, so filling the area boxes cannot call OnArea
  // while some are still missing. The test skips the table lock, which a 2D page does not have.
  for (int id : {kGridLock, kObjectLock, kTableLock})
    if (Check(id)) OnChange(id, [this] { OnLocks(); });
  for (int id : areaIds) OnChange(id, [this] { OnArea(); });
  OnChange(kShowGrid, [this] { OnGrid(); });
  OnSlide(kSubdivisions, [this](int position) { view_.SetGridSubdivisions(position); });
}

void GridSettingsPage::OnLocks() {
  using namespace pagectl;
  view_.SetLocks(Check(kGridLock)->GetCheck() ? 1 : 0, Check(kObjectLock)->GetCheck() ? 1 : 0);
  if (view_.GetPanelKind() != kPanel2D) {
    const bvui::ControlWindow* table = Check(kTableLock);
    // Only a view that is not 2D gets here, so a 2D page never touches the table lock.
    view_.SetTableLock(table != nullptr && table->GetCheck() ? 2 : 0);
  }
}

void GridSettingsPage::OnArea() {
  using namespace pagectl;
  const double x = ParseLengthText(Text(Edit(kAreaX)));
  const double y = ParseLengthText(Text(Edit(kAreaY)));
  // A 2D page shows the third box too, but its text is ignored and z is sent as 0.
  const double z = view_.GetPanelKind() == kPanel2D ? 0 : ParseLengthText(Text(Edit(kAreaZ)));
  // A change in one box sends all three lengths, each read from its text at that moment.
  view_.SetGridArea(x, y, z);
}

void GridSettingsPage::OnGrid() {
  using namespace pagectl;
  view_.SetGrid(Check(kShowGrid)->GetCheck(), colours_[kAxisColour], colours_[kMinorColour], colours_[kMajorColour]);
}

void GridSettingsPage::SetColour(int id, uint32_t colour) {
  // Ids other than the three colour ids are dropped here, before operator[] could add them to the
  // map.
  if (!colours_.count(id)) return;
  colours_[id] = colour;
  OnGrid();
}

uint32_t GridSettingsPage::Colour(int id) const {
  const auto it = colours_.find(id);
  // An unknown id gives 0, which is also the value of black.
  return it == colours_.end() ? 0 : it->second;
}

void GridSettingsPage::Spin(int id, int delta) {
  using namespace pagectl;
  if (id < kSpinX || id > kSpinZ) return;
  // Spin and area ids run in the same order, so 15531 gives 15523 + 1 = 15524, the y box.
  bvui::ControlWindow* edit = Edit(kAreaX + (id - kSpinX));
  const double value = ParseLengthText(Text(edit));
  // The edit's own notification changes the grid area.
  edit->SetText(Fixed3(value - delta / 10.0));
}

// ---- appearance page ----------------------------------------------------------------------

AppearanceSettingsPage::AppearanceSettingsPage(BvCmpntPanelImage& view, std::function<void(unsigned)> setViewCount,
                                               std::function<std::wstring(int, const std::wstring&)> browse,
                                               bvui::Window* parent)
    : SettingsPage(view, parent), setViewCount_(std::move(setViewCount)), browse_(std::move(browse)) {
  using namespace pagectl;
  using Kind = bvsys::ResControlKind;
  const int32_t kind = view.GetPanelKind();
  const bool is3D = kind != kPanel2D;
  const PanelSettings s = GetPanelSettings(kind);
  // The page has labels but no controls that hold these colours, so the members are what
  // OnBackground and OnTable send along with the style.
  backColour_ = s.backgroundColour;
  tableColour_ = s.tableColour;
  const auto check = [this](int id, bool on) {
    if (bvui::ControlWindow* box = AddControl(id, Kind::kCheckBox)) box->SetCheck(on);
  };
  const auto combo = [this](int id, int first, int last, int value) {
    // Selects by the stored number and not by position. This runs before the combo box has a
    // handler, so showing the current value does not set it again.
    if (bvui::ComboBox* box = AddCombo(id, first, last)) box->SetCurSel(box->FindItemData(static_cast<uintptr_t>(value)));
  };

  check(kWireframe, s.wireframe);
  OnChange(kWireframe, [this] { view_.SetWireframe(Check(kWireframe)->GetCheck() ? 1 : 0); });
  check(kAliasing, s.antiAliasing);
  OnChange(kAliasing, [this] {
    view_.SetAliasing(Check(kAliasing)->GetCheck() ? 1 : 0);
    AppMessageBox(LoadStringText(kAliasingNote), MB_OK);
  });
  if (!is3D) {
    check(kRuler, s.ruler);
    OnChange(kRuler, [this] { view_.SetRuler(Check(kRuler)->GetCheck() ? 1 : 0); });
  }
  // Made with AddCombo directly, so no count is preselected; the settings read above are not used
  // for it.
  AddCombo(kViewCount, 1, 4);
  OnChange(kViewCount, [this] {
    const int index = Combo(kViewCount)->GetCurSel();
    // Position 0 stands for one view, hence the + 1. An index of -1 means nothing is selected and
    // is skipped.
    if (setViewCount_ && index >= 0) setViewCount_(static_cast<unsigned>(index + 1));
  });
  combo(kShadows, 0, 2, s.shadows);
  OnChange(kShadows, [this] { view_.SetShadows(SelectedData(Combo(kShadows))); });
  combo(kLighting, 0, 3, s.lighting);
  OnChange(kLighting, [this] { view_.SetLighting(SelectedData(Combo(kLighting))); });

  combo(kBackground, 0, 7, s.backgroundStyle);
  AddControl(kBackColourLabel, Kind::kStatic);
  // This box has no change handler. Text typed into it reaches the view with the next style
  // choice, background colour or browse.
  AddControl(kBackImage, Kind::kEdit, s.backgroundImage);
  OnChange(kBackground, [this] { OnBackground(); });
  AddControl(kBackBrowse, Kind::kButton);
  OnChange(kBackBrowse, [this] { Browse(pagectl::kBackBrowse); });

  // A 2D page has none of the table controls, which is why OnTable, SetColour and Browse test for
  // them before use.
  if (is3D) {
    combo(kTable, 0, 6, s.tableStyle);
    AddControl(kTableColourLabel, Kind::kStatic);
    AddControl(kTableImage, Kind::kEdit, s.tableImage);
    OnChange(kTable, [this] { OnTable(); });
    AddControl(kTableBrowse, Kind::kButton);
    OnChange(kTableBrowse, [this] { Browse(pagectl::kTableBrowse); });
    // The slider works in whole units, so a fraction in the stored size is cut off for display.
    AddSlider(kTableSize, 0, 200, static_cast<int>(s.tableSize));
    OnSlide(kTableSize, [this](int position) { view_.SetTableSize(position); });
  }
  AddSlider(kDetail, 0, 10, GetDetailLevel());
  OnSlide(kDetail, [this](int position) {
    // A slide that reports the level already in force sets nothing.
    if (position != GetDetailLevel()) view_.SetDetail(position);
  });
  // Integer scaling from 256 steps to 10, rounding down: 128 gives 5, 255 gives 9 and 256 gives
  // 10. BrightnessOfSlider converts a position for the way back.
  AddSlider(kBrightness, 0, 10, s.brightness * 10 / 256);
  OnSlide(kBrightness, [this](int position) { view_.SetBrightness(BrightnessOfSlider(position)); });
}

void AppearanceSettingsPage::OnBackground() {
  using namespace pagectl;
  const int style = SelectedData(Combo(kBackground));
  view_.SetBackground(style, backColour_, Text(Edit(kBackImage)));
  // Styles 1 to 6 show the image box and its browse button; 0 and 7 show the colour label in their
  // place. The view is given both colour and image for every style.
  const bool colour = style < 1 || style > 6;
  Show(Control(kBackColourLabel), colour);
  Show(Control(kBackImage), !colour);
  Show(Control(kBackBrowse), !colour);
}

void AppearanceSettingsPage::OnTable() {
  using namespace pagectl;
  if (Combo(kTable) == nullptr) return;
  const int style = SelectedData(Combo(kTable));
  view_.SetTable(style, tableColour_, Text(Edit(kTableImage)));
  // The image range ends one lower than for the background: styles 1 to 5 take an image, 0 and 6 a
  // colour.
  const bool colour = style < 1 || style > 5;
  Show(Control(kTableColourLabel), colour);
  Show(Control(kTableImage), !colour);
  Show(Control(kTableBrowse), !colour);
}

void AppearanceSettingsPage::SetColour(int id, uint32_t colour) {
  using namespace pagectl;
  if (id == kBackColour) {
    backColour_ = colour;
    // Calls the setter and not OnBackground, because which controls are visible depends on the
    // style alone.
    view_.SetBackground(SelectedData(Combo(kBackground)), colour, Text(Edit(kBackImage)));
  } else if (id == kTableColour && Combo(kTable) != nullptr) {
    tableColour_ = colour;
    view_.SetTable(SelectedData(Combo(kTable)), colour, Text(Edit(kTableImage)));
  }
}

void AppearanceSettingsPage::Browse(int id) {
  using namespace pagectl;
  // Any id other than the background's button is taken as the table's; on a 2D page that finds no
  // box and nothing happens.
  const bool back = id == kBackBrowse;
  bvui::ControlWindow* box = Edit(back ? kBackImage : kTableImage);
  if (box == nullptr || !browse_) return;
  const std::wstring chosen = browse_(id, Text(box));
  // An empty result means the choice was cancelled, so the old image stays.
  if (chosen.empty()) return;
  box->SetText(chosen);
  if (back) {
    // Needed because setting the text of the image box triggers no handler of its own.
    OnBackground();
  } else {
    OnTable();
  }
}

// ---- icon list page -----------------------------------------------------------------------

IconListPage::IconListPage(BvCmpntPanel& pane, bvui::Window* parent) : pane_(pane) {
  // Unlike the other pages this one has a fixed size, 8 rows or 216 high. The list is made only if
  // the page window was.
  if (Create(parent, RECT{0, 0, 2 * kMargin + kRowWidth, 2 * kMargin + 8 * kRowStep}))
    list_.Create(this, RECT{kMargin, kMargin, kMargin + kRowWidth, kMargin + 8 * kRowStep}, pagectl::kIconList);
}

IconListPage::~IconListPage() { list_.DestroyWindow(); }

void IconListPage::AddItem(const std::wstring& text, uint32_t data) {
  const int index = list_.AddString(text);
  // A negative index means the list did not take the text, so there is no item to attach data to.
  if (index >= 0) list_.SetItemData(index, data);
}

LRESULT IconListPage::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND && LOWORD(wparam) == pagectl::kIconList && HIWORD(wparam) == LBN_SELCHANGE) {
    const int row = list_.GetCurSel();
    // The data alone decides the action; the item's text plays no part.
    if (row >= 0 && row < list_.GetCount()) Choose(static_cast<uint32_t>(list_.GetItemData(row)));
    return 0;
  }
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

void IconListPage::Choose(uint32_t data) {
  const std::vector<BvCmpntPanelIcon>& icons = pane_.Icons().Icons();
  // The bits from 20 up are the record index. Data 2097169 is 2 * 1048576 + 17: record 2, tool 17
  // (orbit), state 17 % 8 = 1.
  const uint32_t index = data >> 20;
  // The index comes from the item's data, so it is checked against the table before use.
  if (index >= icons.size()) return;
  const BvCmpntPanelIcon* record = pane_.Icons().Find(icons[index].commandId);
  if (record == nullptr) return;
  // Copied out so that nothing below has to read through the pointer into the pane's table.
  const int command = record->commandId;
  const auto id = static_cast<uint32_t>(command);
  if (command >= 0 && id >= cmd::kPanelOrbit && id <= cmd::kPanelPan) {
    const int tool = static_cast<int>(data & 0xFFFFF);
    for (unsigned i = 0; i < 4; ++i) {
      PaneView* view = pane_.GetView(i);
      // A pane may have fewer than four views; empty slots are passed over.
      if (view == nullptr) continue;
      view->SetToolMode(view->GetPanelKind() == 1 && tool == kToolOrbit ? kToolZoom : tool);
    }
  }
  // The state follows the chosen item even where a 2D view was given zoom for orbit. As 2^20 is a
  // multiple of 8, the record index does not affect the remainder.
  pane_.SetIconState(command, static_cast<int>(data % 8));
}

}  // namespace bvpnl
