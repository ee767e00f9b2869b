// The language resource library: one resource file per interface language
// ("languages/Quor<code>.res" in the program's folder) with every text,
// menu, accelerator table, toolbar, bitmap, cursor, picture and dialog
// template of the interface, addressed by number.
//
// The program installs one library as its resource module; every load by
// number is answered from it, and a missing resource gives an empty text or
// picture. Libraries loaded once stay loaded until the process ends, so a
// text or table handed out stays valid after a switch of language.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/resfile.h"
#include "ui/win/menu.h"

namespace bvui {

class Cursor;

class ResourceModule {
 public:
  // Maps and checks a resource file whole. Its images stay in the mapped
  // file until they are first asked for. Null (with `error` set) for a file
  // that is missing, unreadable or damaged in any part.
  static std::unique_ptr<ResourceModule> Load(const std::string& path, std::string& error);
  // A module of data already read (tests build them this way).
  explicit ResourceModule(bvsys::ResourceData data, std::string path = {});
  ~ResourceModule();

  const std::string& Path() const { return path_; }
  // Everything the module holds, its images decoded (all of them, on the
  // first call).
  const bvsys::ResourceData& Data() const;
  // The texts, menus, accelerator tables, toolbars and dialogs (a mapped
  // module's images are found through FindBitmap, FindPicture, FindCursor).
  const bvsys::ResourceData& Tables() const { return data_; }

  // The text of a string, or null when the module has none.
  const std::wstring* FindString(uint32_t id) const;
  size_t StringCount() const { return strings_.size(); }
  const std::vector<bvsys::ResMenuItem>* FindMenu(uint32_t id) const;
  // Bitmaps and pictures, each decoded once on first use; null when missing.
  const bvgfx::CImage* FindBitmap(uint32_t id) const;
  const bvgfx::CImage* FindPicture(uint32_t id) const;
  // Cursors made once per module, on the interface thread.
  const Cursor* FindCursor(uint32_t id) const;

 private:
  struct Mapped;
  ResourceModule(bvsys::ResourceData data, std::string path, std::unique_ptr<Mapped> mapped);
  const bvgfx::CImage* FindImage(bvsys::ResourceKind kind, uint32_t id) const;

  std::string path_;
  // The file's bytes and where its images lie in them (null for a module
  // built of data).
  std::unique_ptr<Mapped> mapped_;
  // What was read at once; a mapped module's images join it only when
  // Data() asks for everything.
  mutable bvsys::ResourceData data_;
  std::vector<std::pair<uint32_t, std::wstring>> strings_;  // by id
  mutable std::vector<std::pair<uint32_t, std::unique_ptr<Cursor>>> cursors_;
};

// Loads the library at `path` once per process: a path loaded before gives
// the same module. Null when it cannot be loaded.
const ResourceModule* LoadResourceModule(const std::string& path, std::string* error = nullptr);

// The module that answers loads by number (null: none, every load misses).
// Setting one also makes it the string lookup of the message boxes and the
// layers below (SetStringLookup).
void SetResourceModule(const ResourceModule* module);
const ResourceModule* CurrentResourceModule();

// Loads by number from the module in use. Every one is empty / null when
// there is no module or no such resource. LoadString is the string lookup
// installed with SetStringLookup: code reads texts through LoadStringText.
std::wstring LoadString(uint32_t id);
bool LoadMenu(uint32_t id, Menu& menu);
const AcceleratorTable* LoadAccelerators(uint32_t id);
const bvsys::ResToolbar* LoadToolbar(uint32_t id);
const bvsys::ResDialog* LoadDialogTemplate(uint32_t id);
// Bitmaps and pictures as images (8-bit bitmaps keep their colour table in
// an indexed image); a null image when missing.
QImage LoadBitmap(uint32_t id);
QImage LoadPicture(uint32_t id);
// A cursor of the resources, or a standard one by its id; null when none.
const Cursor* LoadCursor(uint32_t id);

// An image of the platform's bitmap type as a Qt image.
QImage ImageFromBitmap(const bvgfx::CImage& bitmap);

}  // namespace bvui
