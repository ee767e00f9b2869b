#include "ui/language/library.h"

#include <QPixmap>
#include <algorithm>
#include <deque>
#include <mutex>

#include "base/text/convert.h"
#include "uiseam/appmessagebox.h"
#include "ui/win/cursor.h"

namespace bvui {

namespace {

std::atomic<const ResourceModule*> g_module{nullptr};

struct Loaded {
  std::mutex mutex;
  std::deque<std::unique_ptr<ResourceModule>> modules;
};

Loaded& TheLoaded() {
  static Loaded* loaded = new Loaded();  // never freed: handed-out texts stay valid
  return *loaded;
}

}  // namespace

ResourceModule::ResourceModule(bvsys::ResourceData data, std::string path)
    : path_(std::move(path)), data_(std::move(data)) {
  strings_.reserve(data_.strings.size());
  for (const auto& [id, text] : data_.strings) strings_.emplace_back(id, Utf8ToUtf16(text));
  // std::map hands them out in id order already.
}

ResourceModule::~ResourceModule() = default;

std::unique_ptr<ResourceModule> ResourceModule::Load(const std::string& path, std::string& error) {
  bvsys::ResourceData data;
  if (!bvsys::LoadResourceFile(path, data, error)) return nullptr;
  return std::make_unique<ResourceModule>(std::move(data), path);
}

const std::wstring* ResourceModule::FindString(uint32_t id) const {
  auto it = std::lower_bound(strings_.begin(), strings_.end(), id,
                             [](const std::pair<uint32_t, std::wstring>& e, uint32_t v) { return e.first < v; });
  return it != strings_.end() && it->first == id ? &it->second : nullptr;
}

const Cursor* ResourceModule::FindCursor(uint32_t id) const {
  for (const auto& [cid, cursor] : cursors_)
    if (cid == id) return cursor.get();
  auto it = data_.cursors.find(id);
  if (it == data_.cursors.end()) return nullptr;
  const QImage image = ImageFromBitmap(it->second.image);
  auto cursor = std::make_unique<Cursor>(QCursor(QPixmap::fromImage(image), it->second.hot_x, it->second.hot_y));
  cursors_.emplace_back(id, std::move(cursor));
  return cursors_.back().second.get();
}

const ResourceModule* LoadResourceModule(const std::string& path, std::string* error) {
  Loaded& loaded = TheLoaded();
  std::lock_guard lock(loaded.mutex);
  for (const auto& m : loaded.modules)
    if (m->Path() == path) return m.get();
  std::string why;
  std::unique_ptr<ResourceModule> module = ResourceModule::Load(path, why);
  if (!module) {
    if (error) *error = why;
    return nullptr;
  }
  loaded.modules.push_back(std::move(module));
  return loaded.modules.back().get();
}

void SetResourceModule(const ResourceModule* module) {
  g_module = module;
  SetStringLookup(&LoadStringForLookup);
}

const ResourceModule* CurrentResourceModule() { return g_module.load(std::memory_order_acquire); }

std::wstring LoadString(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return {};
  const std::wstring* text = m->FindString(id);
  return text ? *text : std::wstring();
}

std::wstring LoadStringForLookup(uint32_t id) { return LoadString(id); }

bool LoadMenu(uint32_t id, Menu& menu) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return false;
  auto it = m->Data().menus.find(id);
  if (it == m->Data().menus.end()) return false;
  menu = Menu::FromResource(it->second);
  return true;
}

const AcceleratorTable* LoadAccelerators(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return nullptr;
  auto it = m->Data().accelerators.find(id);
  return it == m->Data().accelerators.end() ? nullptr : &it->second;
}

const bvsys::ResToolbar* LoadToolbar(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return nullptr;
  auto it = m->Data().toolbars.find(id);
  return it == m->Data().toolbars.end() ? nullptr : &it->second;
}

const bvsys::ResDialog* LoadDialogTemplate(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return nullptr;
  auto it = m->Data().dialogs.find(id);
  return it == m->Data().dialogs.end() ? nullptr : &it->second;
}

QImage ImageFromBitmap(const bvgfx::CImage& bitmap) {
  if (bitmap.IsNull()) return {};
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (bitmap.GetBPP() == 8) {
    QImage image(w, h, QImage::Format_Indexed8);
    bvgfx::RGBQUAD table[256];
    bitmap.GetColorTable(0, 256, table);
    QList<QRgb> colours;
    for (const bvgfx::RGBQUAD& q : table) colours.push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
    image.setColorTable(colours);
    for (int y = 0; y < h; ++y) std::copy_n(bitmap.GetPixelAddress(0, y), w, image.scanLine(y));
    return image;
  }
  if (bitmap.GetBPP() != 32) return {};
  QImage image(w, h, bitmap.HasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) std::copy_n(bitmap.GetPixelAddress(0, y), 4 * w, image.scanLine(y));
  return image;
}

QImage LoadBitmap(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return {};
  auto it = m->Data().bitmaps.find(id);
  return it == m->Data().bitmaps.end() ? QImage() : ImageFromBitmap(it->second);
}

QImage LoadPicture(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return {};
  auto it = m->Data().pictures.find(id);
  return it == m->Data().pictures.end() ? QImage() : ImageFromBitmap(it->second);
}

const Cursor* LoadCursor(uint32_t id) {
  if (const ResourceModule* m = CurrentResourceModule())
    if (const Cursor* c = m->FindCursor(id)) return c;
  return LoadStandardCursor(id);
}

const Cursor* LoadStandardCursor(uint32_t id) {
  static const struct {
    uint32_t id;
    Qt::CursorShape shape;
  } kShapes[] = {{IDC_ARROW, Qt::ArrowCursor},     {IDC_IBEAM, Qt::IBeamCursor},     {IDC_WAIT, Qt::WaitCursor},
                 {IDC_CROSS, Qt::CrossCursor},     {IDC_SIZENWSE, Qt::SizeFDiagCursor}, {IDC_SIZENESW, Qt::SizeBDiagCursor},
                 {IDC_SIZEWE, Qt::SizeHorCursor},  {IDC_SIZENS, Qt::SizeVerCursor},  {IDC_SIZEALL, Qt::SizeAllCursor},
                 {IDC_NO, Qt::ForbiddenCursor},    {IDC_HAND, Qt::PointingHandCursor}};
  static std::vector<std::unique_ptr<Cursor>> cursors;
  static std::mutex mutex;
  for (size_t i = 0; i < std::size(kShapes); ++i) {
    if (kShapes[i].id != id) continue;
    std::lock_guard lock(mutex);
    if (cursors.empty())
      for (const auto& s : kShapes) cursors.push_back(std::make_unique<Cursor>(QCursor(s.shape)));
    return cursors[i].get();
  }
  return nullptr;
}

}  // namespace bvui
