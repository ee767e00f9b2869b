#include "panels/pane/settingspages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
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

QString Name(int id) { return QStringLiteral("control%1").arg(id); }

std::wstring Text(const QLineEdit* edit) { return edit != nullptr ? edit->text().toStdWString() : std::wstring(); }

// "%.3f" whatever the locale.
QString Fixed3(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
  return QString::fromLatin1(buf, static_cast<int>(result.ptr - buf));
}

void FillCombo(QComboBox* combo, int first, int last) {
  for (int i = first; i <= last; ++i) combo->addItem(QString::number(i), i);
}

}  // namespace

// ---- the page base ------------------------------------------------------------------------

SettingsPage::SettingsPage(BvCmpntPanelImage& view, QWidget* parent) : QWidget(parent), view_(view) {
  setLayout(new QGridLayout(this));
}

SettingsPage::~SettingsPage() { theAppOptions.SaveAll(); }

template <class W>
W* SettingsPage::Add(int id, W* widget) {
  widget->setObjectName(Name(id));
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->addWidget(widget, static_cast<int>(controls_.size()), 0);
  controls_[id] = widget;
  return widget;
}

QWidget* SettingsPage::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}
QCheckBox* SettingsPage::Check(int id) const { return qobject_cast<QCheckBox*>(Control(id)); }
QComboBox* SettingsPage::Combo(int id) const { return qobject_cast<QComboBox*>(Control(id)); }
QLineEdit* SettingsPage::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
QSlider* SettingsPage::Slider(int id) const { return qobject_cast<QSlider*>(Control(id)); }

// ---- grid page ------------------------------------------------------------------------------

GridSettingsPage::GridSettingsPage(BvCmpntPanelImage& view, QWidget* parent) : SettingsPage(view, parent) {
  using namespace pagectl;
  const bool is3D = view.GetPanelKind() != kPanel2D;
  const PanelSettings s = GetPanelSettings(view.GetPanelKind());
  Add(kGridLock, new QCheckBox(this))->setChecked(s.gridLock);
  Add(kObjectLock, new QCheckBox(this))->setChecked(s.objectLock);
  if (is3D) Add(kTableLock, new QCheckBox(this))->setChecked(s.tableLock == 2);
  const double area[3] = {s.gridArea.x, s.gridArea.y, s.gridArea.z};
  const int areaIds[3] = {kAreaX, kAreaY, kAreaZ};
  for (int i = 0; i < 3; ++i) Add(areaIds[i], new QLineEdit(Fixed3(area[i]), this));
  Add(kShowGrid, new QCheckBox(this))->setChecked(view.GetShowGrid());
  colours_ = {{kAxisColour, s.gridAxisColour}, {kMinorColour, s.gridMinorColour}, {kMajorColour, s.gridMajorColour}};
  for (int id : {kAxisColour, kMinorColour, kMajorColour}) {
    QPushButton* button = Add(id, new QPushButton(this));
    connect(button, &QPushButton::clicked, this, [this] { OnGrid(); });
  }
  QSlider* subdivisions = Add(kSubdivisions, new QSlider(Qt::Horizontal, this));
  subdivisions->setRange(1, 10);
  subdivisions->setValue(s.gridSubdivisions);

  for (int id : {kGridLock, kObjectLock, kTableLock})
    if (QCheckBox* box = Check(id)) connect(box, &QCheckBox::clicked, this, [this] { OnLocks(); });
  for (int id : areaIds) connect(Edit(id), &QLineEdit::textChanged, this, [this] { OnArea(); });
  connect(Check(kShowGrid), &QCheckBox::clicked, this, [this] { OnGrid(); });
  connect(subdivisions, &QSlider::valueChanged, this, [this](int position) { view_.SetGridSubdivisions(position); });
}

void GridSettingsPage::OnLocks() {
  using namespace pagectl;
  view_.SetLocks(Check(kGridLock)->isChecked() ? 1 : 0, Check(kObjectLock)->isChecked() ? 1 : 0);
  if (view_.GetPanelKind() != kPanel2D) {
    const QCheckBox* table = Check(kTableLock);
    view_.SetTableLock(table != nullptr && table->isChecked() ? 2 : 0);
  }
}

void GridSettingsPage::OnArea() {
  using namespace pagectl;
  const double x = ParseLengthText(Text(Edit(kAreaX)));
  const double y = ParseLengthText(Text(Edit(kAreaY)));
  const double z = view_.GetPanelKind() == kPanel2D ? 0 : ParseLengthText(Text(Edit(kAreaZ)));
  view_.SetGridArea(x, y, z);
}

void GridSettingsPage::OnGrid() {
  using namespace pagectl;
  view_.SetGrid(Check(kShowGrid)->isChecked(), colours_[kAxisColour], colours_[kMinorColour], colours_[kMajorColour]);
}

void GridSettingsPage::SetColour(int id, uint32_t colour) {
  if (!colours_.count(id)) return;
  colours_[id] = colour;
  OnGrid();
}

uint32_t GridSettingsPage::Colour(int id) const {
  const auto it = colours_.find(id);
  return it == colours_.end() ? 0 : it->second;
}

void GridSettingsPage::Spin(int id, int delta) {
  using namespace pagectl;
  if (id < kSpinX || id > kSpinZ) return;
  QLineEdit* edit = Edit(kAreaX + (id - kSpinX));
  const double value = ParseLengthText(Text(edit));
  // The edit's own notification changes the grid area.
  edit->setText(Fixed3(value - delta / 10.0));
}

// ---- appearance page ----------------------------------------------------------------------

AppearanceSettingsPage::AppearanceSettingsPage(BvCmpntPanelImage& view, std::function<void(unsigned)> setViewCount,
                                               std::function<std::wstring(int, const std::wstring&)> browse,
                                               QWidget* parent)
    : SettingsPage(view, parent), setViewCount_(std::move(setViewCount)), browse_(std::move(browse)) {
  using namespace pagectl;
  const int32_t kind = view.GetPanelKind();
  const bool is3D = kind != kPanel2D;
  const PanelSettings s = GetPanelSettings(kind);
  backColour_ = s.backgroundColour;
  tableColour_ = s.tableColour;

  QCheckBox* wireframe = Add(kWireframe, new QCheckBox(this));
  wireframe->setChecked(s.wireframe);
  connect(wireframe, &QCheckBox::clicked, this, [this](bool on) { view_.SetWireframe(on ? 1 : 0); });
  QCheckBox* aliasing = Add(kAliasing, new QCheckBox(this));
  aliasing->setChecked(s.antiAliasing);
  connect(aliasing, &QCheckBox::clicked, this, [this](bool on) {
    view_.SetAliasing(on ? 1 : 0);
    AppMessageBox(LoadStringText(kAliasingNote), MB_OK);
  });
  if (!is3D) {
    QCheckBox* ruler = Add(kRuler, new QCheckBox(this));
    ruler->setChecked(s.ruler);
    connect(ruler, &QCheckBox::clicked, this, [this](bool on) { view_.SetRuler(on ? 1 : 0); });
  }
  QComboBox* views = Add(kViewCount, new QComboBox(this));
  FillCombo(views, 1, 4);
  connect(views, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (setViewCount_ && index >= 0) setViewCount_(static_cast<unsigned>(index + 1));
  });
  QComboBox* shadows = Add(kShadows, new QComboBox(this));
  FillCombo(shadows, 0, 2);
  shadows->setCurrentIndex(shadows->findData(s.shadows));
  connect(shadows, &QComboBox::currentIndexChanged, this,
          [this, shadows](int index) { view_.SetShadows(shadows->itemData(index).toInt()); });
  QComboBox* lighting = Add(kLighting, new QComboBox(this));
  FillCombo(lighting, 0, 3);
  lighting->setCurrentIndex(lighting->findData(s.lighting));
  connect(lighting, &QComboBox::currentIndexChanged, this,
          [this, lighting](int index) { view_.SetLighting(lighting->itemData(index).toInt()); });

  QComboBox* background = Add(kBackground, new QComboBox(this));
  FillCombo(background, 0, 7);
  background->setCurrentIndex(background->findData(s.backgroundStyle));
  Add(kBackColourLabel, new QLabel(this));
  Add(kBackImage, new QLineEdit(QString::fromStdWString(s.backgroundImage), this));
  connect(background, &QComboBox::currentIndexChanged, this, [this] { OnBackground(); });
  QPushButton* backBrowse = Add(kBackBrowse, new QPushButton(this));
  connect(backBrowse, &QPushButton::clicked, this, [this] { Browse(pagectl::kBackBrowse); });

  if (is3D) {
    QComboBox* table = Add(kTable, new QComboBox(this));
    FillCombo(table, 0, 6);
    table->setCurrentIndex(table->findData(s.tableStyle));
    Add(kTableColourLabel, new QLabel(this));
    Add(kTableImage, new QLineEdit(QString::fromStdWString(s.tableImage), this));
    connect(table, &QComboBox::currentIndexChanged, this, [this] { OnTable(); });
    QPushButton* tableBrowse = Add(kTableBrowse, new QPushButton(this));
    connect(tableBrowse, &QPushButton::clicked, this, [this] { Browse(pagectl::kTableBrowse); });
    QSlider* size = Add(kTableSize, new QSlider(Qt::Horizontal, this));
    size->setRange(0, 200);
    size->setValue(static_cast<int>(s.tableSize));
    connect(size, &QSlider::valueChanged, this, [this](int position) { view_.SetTableSize(position); });
  }
  QSlider* detail = Add(kDetail, new QSlider(Qt::Horizontal, this));
  detail->setRange(0, 10);
  detail->setValue(GetDetailLevel());
  connect(detail, &QSlider::valueChanged, this, [this](int position) {
    if (position != GetDetailLevel()) view_.SetDetail(position);
  });
  QSlider* brightness = Add(kBrightness, new QSlider(Qt::Horizontal, this));
  brightness->setRange(0, 10);
  brightness->setValue(s.brightness * 10 / 256);
  connect(brightness, &QSlider::valueChanged, this,
          [this](int position) { view_.SetBrightness(BrightnessOfSlider(position)); });
}

void AppearanceSettingsPage::OnBackground() {
  using namespace pagectl;
  const int style = Combo(kBackground)->currentData().toInt();
  view_.SetBackground(style, backColour_, Text(Edit(kBackImage)));
  const bool colour = style < 1 || style > 6;
  Control(kBackColourLabel)->setVisible(colour);
  Control(kBackImage)->setVisible(!colour);
  Control(kBackBrowse)->setVisible(!colour);
}

void AppearanceSettingsPage::OnTable() {
  using namespace pagectl;
  if (Combo(kTable) == nullptr) return;
  const int style = Combo(kTable)->currentData().toInt();
  view_.SetTable(style, tableColour_, Text(Edit(kTableImage)));
  const bool colour = style < 1 || style > 5;
  Control(kTableColourLabel)->setVisible(colour);
  Control(kTableImage)->setVisible(!colour);
  Control(kTableBrowse)->setVisible(!colour);
}

void AppearanceSettingsPage::SetColour(int id, uint32_t colour) {
  using namespace pagectl;
  if (id == kBackColour) {
    backColour_ = colour;
    view_.SetBackground(Combo(kBackground)->currentData().toInt(), colour, Text(Edit(kBackImage)));
  } else if (id == kTableColour && Combo(kTable) != nullptr) {
    tableColour_ = colour;
    view_.SetTable(Combo(kTable)->currentData().toInt(), colour, Text(Edit(kTableImage)));
  }
}

void AppearanceSettingsPage::Browse(int id) {
  using namespace pagectl;
  const bool back = id == kBackBrowse;
  QLineEdit* box = Edit(back ? kBackImage : kTableImage);
  if (box == nullptr || !browse_) return;
  const std::wstring chosen = browse_(id, Text(box));
  if (chosen.empty()) return;
  box->setText(QString::fromStdWString(chosen));
  if (back) {
    OnBackground();
  } else {
    OnTable();
  }
}

// ---- icon list page -----------------------------------------------------------------------

IconListPage::IconListPage(BvCmpntPanel& pane, QWidget* parent) : QWidget(parent), pane_(pane) {
  auto* grid = new QGridLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName(Name(pagectl::kIconList));
  grid->addWidget(list_, 0, 0);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (QListWidgetItem* item = list_->item(row)) Choose(item->data(Qt::UserRole).toUInt());
  });
}

void IconListPage::AddItem(const QString& text, uint32_t data) {
  auto* item = new QListWidgetItem(text, list_);
  item->setData(Qt::UserRole, data);
}

void IconListPage::Choose(uint32_t data) {
  const std::vector<BvCmpntPanelIcon>& icons = pane_.Icons().Icons();
  const uint32_t index = data >> 20;
  if (index >= icons.size()) return;
  const BvCmpntPanelIcon* record = pane_.Icons().Find(icons[index].commandId);
  if (record == nullptr) return;
  const int command = record->commandId;
  if (command >= panelcmd::kOrbit && command <= panelcmd::kPan) {
    const int tool = static_cast<int>(data & 0xFFFFF);
    for (unsigned i = 0; i < 4; ++i) {
      PaneView* view = pane_.GetView(i);
      if (view == nullptr) continue;
      view->SetToolMode(view->GetPanelKind() == 1 && tool == kToolOrbit ? kToolZoom : tool);
    }
  }
  pane_.SetIconState(command, static_cast<int>(data % 8));
}

}  // namespace bvpnl
