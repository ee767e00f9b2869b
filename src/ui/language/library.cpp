/*
 * Loads resource files into modules and answers requests for texts, menus, tables, images and
 * cursors from the one module that is current. LoadResourceModule keeps each loaded module for the
 * rest of the run, so pointers into it stay good after SetResourceModule has made another one
 * current. Texts are converted while loading; images and cursors of a mapped file wait as an index
 * and are decoded when first asked for. The Load functions at the end add the fallback for a
 * missing module or id.
 */
#include "ui/language/library.h"

#include <QPixmap>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "base/text/convert.h"
#include "platform/sys/mappedfile.h"
#include "uiseam/texts.h"
#include "ui/gdi/gdi.h"
#include "ui/win/app.h"
#include "ui/win/cursor.h"

namespace bvui {

namespace {

// Atomic, so a reader on another thread sees either the old module or the new one during a switch.
// It does not own the module.
std::atomic<const ResourceModule*> g_module{nullptr};

struct Loaded {
  std::mutex mutex;
  // Held by unique_ptr, so a module keeps its address while the list grows.
  std::deque<std::unique_ptr<ResourceModule>> modules;
};

Loaded& TheLoaded() {
  static Loaded* loaded = new Loaded();  // never freed: handed-out texts stay valid
  return *loaded;
}

}  // namespace

// What a module loaded from a file needs for decoding later; the file stays here beside the index
// for as long as the module lives. Decoded images are keyed by kind as well as id, because a
// bitmap and a picture may share a number.
struct ResourceModule::Mapped {
  bvsys::MappedFile file;
  bvsys::ResourceImageIndex images;
  std::once_flag all;  // Data() decoded every image
  std::mutex mutex;    // guards the decoded images
  std::map<std::pair<bvsys::ResourceKind, uint32_t>, std::unique_ptr<bvgfx::CImage>> decoded;
};

// For a module built from ready data: mapped_ stays null, and the lookups then read images and
// cursors straight from data_.
ResourceModule::ResourceModule(bvsys::ResourceData data, std::string path)
    : ResourceModule(std::move(data), std::move(path), nullptr) {}

ResourceModule::ResourceModule(bvsys::ResourceData data, std::string path, std::unique_ptr<Mapped> mapped)
    : path_(std::move(path)), mapped_(std::move(mapped)), data_(std::move(data)) {
  strings_.reserve(data_.strings.size());
  // Reads data_, not the parameter, which has been moved from by now. The id order matters:
  // FindString searches strings_ by halving.
  for (const auto& [id, text] : data_.strings) strings_.emplace_back(id, Utf8ToUtf16(text));
  // std::map hands them out in id order already.
}

// Defined here because unique_ptr needs the complete type Mapped to delete it.
ResourceModule::~ResourceModule() = default;

std::unique_ptr<ResourceModule> ResourceModule::Load(const std::string& path, std::string& error) {
  auto mapped = std::make_unique<Mapped>();
  if (!mapped->file.Open(path, bvsys::kMaxResourceFileBytes, error)) return nullptr;
  bvsys::ResourceData data;
  if (!bvsys::ReadResourceFileIndexed(mapped->file.Bytes(), data, mapped->images, error)) {
    // Only the reader's message gets the path put in front; the one from Open is passed on as it
    // came.
    error = path + ": " + error;
    return nullptr;
  }
  return std::unique_ptr<ResourceModule>(new ResourceModule(std::move(data), path, std::move(mapped)));
}

const bvsys::ResourceData& ResourceModule::Data() const {
  if (mapped_) {
    // The first call decodes every image and cursor, and call_once makes other threads wait until
    // that is done. The results go into data_, apart from the cache of FindImage, so an image
    // reached both ways is decoded twice.
    std::call_once(mapped_->all, [this] {
      // The index was checked whole when the file was read.
      for (const auto& [id, payload] : mapped_->images.bitmaps) bvsys::DecodeResourceImage(payload, data_.bitmaps[id]);
      for (const auto& [id, payload] : mapped_->images.pictures)
        bvsys::DecodeResourceImage(payload, data_.pictures[id]);
      for (const auto& [id, payload] : mapped_->images.cursors)
        bvsys::DecodeResourceCursor(payload, data_.cursors[id]);
    });
  }
  return data_;
}

const std::wstring* ResourceModule::FindString(uint32_t id) const {
  // With ids 10, 20 and 30, a search for 25 stops at 30 and one for 40 at the end, hence both
  // tests below.
  auto it = std::lower_bound(strings_.begin(), strings_.end(), id,
                             [](const std::pair<uint32_t, std::wstring>& e, uint32_t v) { return e.first < v; });
  return it != strings_.end() && it->first == id ? &it->second : nullptr;
}

const std::vector<bvsys::ResMenuItem>* ResourceModule::FindMenu(uint32_t id) const {
  auto it = data_.menus.find(id);
  return it == data_.menus.end() ? nullptr : &it->second;
}

const bvgfx::CImage* ResourceModule::FindImage(bvsys::ResourceKind kind, uint32_t id) const {
  const bool bitmap = kind == bvsys::ResourceKind::kBitmap;
  if (!mapped_) {
    const auto& images = bitmap ? data_.bitmaps : data_.pictures;
    auto it = images.find(id);
    return it == images.end() ? nullptr : &it->second;
  }
  // The index does not change after loading, so it is searched before the lock is taken.
  const auto& index = bitmap ? mapped_->images.bitmaps : mapped_->images.pictures;
  auto at = index.find(id);
  if (at == index.end()) return nullptr;
  std::lock_guard lock(mapped_->mutex);
  // The lock is held through the decoding, so two threads asking for the same image share one
  // result. The image is kept however the decoding ended and is not tried again; ImageFromBitmap
  // turns a null one into an empty QImage.
  std::unique_ptr<bvgfx::CImage>& image = mapped_->decoded[{kind, id}];
  if (!image) {
    image = std::make_unique<bvgfx::CImage>();
    bvsys::DecodeResourceImage(at->second, *image);
  }
  return image.get();
}

const bvgfx::CImage* ResourceModule::FindBitmap(uint32_t id) const { return FindImage(bvsys::ResourceKind::kBitmap, id); }
const bvgfx::CImage* ResourceModule::FindPicture(uint32_t id) const {
  return FindImage(bvsys::ResourceKind::kPicture, id);
}

// Makes the Qt cursor on first request and keeps it, so later calls return the same pointer. It
// takes no lock and builds a QPixmap, so it belongs on the GUI thread.
const Cursor* ResourceModule::FindCursor(uint32_t id) const {
  for (const auto& [cid, cursor] : cursors_)
    if (cid == id) return cursor.get();
  bvsys::ResCursor found;
  if (mapped_) {
    auto it = mapped_->images.cursors.find(id);
    // A cursor that fails to decode counts as missing and is not cached, which lets LoadCursor go
    // on to the standard shapes.
    if (it == mapped_->images.cursors.end() || !bvsys::DecodeResourceCursor(it->second, found)) return nullptr;
  } else {
    auto it = data_.cursors.find(id);
    if (it == data_.cursors.end()) return nullptr;
    found = it->second;
  }
  const QImage image = ImageFromBitmap(found.image);
  auto cursor = std::make_unique<Cursor>(QCursor(QPixmap::fromImage(image), found.hot_x, found.hot_y));
  cursors_.emplace_back(id, std::move(cursor));
  return cursors_.back().second.get();
}

const ResourceModule* LoadResourceModule(const std::string& path, std::string* error) {
  Loaded& loaded = TheLoaded();
  // Held during the load as well, so two threads asking for one path cannot load it twice.
  std::lock_guard lock(loaded.mutex);
  for (const auto& m : loaded.modules)
    if (m->Path() == path) return m.get();
  std::string why;
  std::unique_ptr<ResourceModule> module = ResourceModule::Load(path, why);
  // Failures are not remembered, so a later call tries the file again.
  if (!module) {
    if (error) *error = why;
    return nullptr;
  }
  loaded.modules.push_back(std::move(module));
  return loaded.modules.back().get();
}

// The module must outlive its use here, as modules from LoadResourceModule do. With null the Load
// functions find nothing, except that LoadCursor still offers the standard shapes.
void SetResourceModule(const ResourceModule* module) {
  g_module = module;
  SetStringLookup(&LoadString);
}

const ResourceModule* CurrentResourceModule() { return g_module.load(std::memory_order_acquire); }

std::wstring LoadString(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return {};
  const std::wstring* text = m->FindString(id);
  // An unknown id and a stored empty text look the same to the caller.
  return text ? *text : std::wstring();
}

bool LoadMenu(uint32_t id, Menu& menu) {
  const ResourceModule* m = CurrentResourceModule();
  const std::vector<bvsys::ResMenuItem>* items = m ? m->FindMenu(id) : nullptr;
  // On failure the caller's menu is left as it was.
  if (!items) return false;
  menu = Menu::FromResource(*items);
  return true;
}

// The result points into the module's own tables, so it lasts as long as that module, even after a
// switch to another. LoadToolbar and LoadDialogTemplate work the same way.
const AcceleratorTable* LoadAccelerators(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return nullptr;
  auto it = m->Tables().accelerators.find(id);
  return it == m->Tables().accelerators.end() ? nullptr : &it->second;
}

const bvsys::ResToolbar* LoadToolbar(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return nullptr;
  auto it = m->Tables().toolbars.find(id);
  return it == m->Tables().toolbars.end() ? nullptr : &it->second;
}

const bvsys::ResDialog* LoadDialogTemplate(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  if (!m) return nullptr;
  auto it = m->Tables().dialogs.find(id);
  return it == m->Tables().dialogs.end() ? nullptr : &it->second;
}

// Copies 8-bit bitmaps with their colour table and 32-bit ones as they are; any other depth, such
// as 24, gives an empty image.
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
    // Copied row by row because QImage pads each line to 4 bytes: a row 5 pixels wide takes 8
    // bytes there, of which 5 are written.
    for (int y = 0; y < h; ++y) std::copy_n(bitmap.GetPixelAddress(0, y), w, image.scanLine(y));
    return image;
  }
  if (bitmap.GetBPP() != 32) return {};
  // Without an alpha channel RGB32 is chosen, which ignores the fourth byte; as ARGB32 a zero
  // there would make the pixel transparent.
  QImage image(w, h, bitmap.HasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) std::copy_n(bitmap.GetPixelAddress(0, y), 4 * w, image.scanLine(y));
  return image;
}

// The QImage is built anew on each call, so a caller that draws often should keep it.
QImage LoadBitmap(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  const bvgfx::CImage* image = m ? m->FindBitmap(id) : nullptr;
  return image ? ImageFromBitmap(*image) : QImage();
}

QImage LoadPicture(uint32_t id) {
  const ResourceModule* m = CurrentResourceModule();
  const bvgfx::CImage* image = m ? m->FindPicture(id) : nullptr;
  return image ? ImageFromBitmap(*image) : QImage();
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

std::unique_ptr<Cursor> CreateCursor(const gdi::Bitmap& picture, int hot_x, int hot_y) {
  // QPixmap needs a running GUI application, so without the interface there is no cursor and the
  // caller must expect null.
  if (picture.IsNull() || !InterfaceRunning()) return nullptr;
  return std::make_unique<Cursor>(QCursor(QPixmap::fromImage(picture.Image()), hot_x, hot_y));
}

}  // namespace bvui
