/*
 * Finds component definitions in the open package, loads them on request and opens the images and
 * models that components name. RebuildLocations reads a header per section and files it by GUID;
 * GetDefinition later takes that location, attaches the section's file and lets LoadDefinition
 * build and file the component. Both work on the manager's DefinitionStore, so locations must be
 * rebuilt before a definition that is not yet loaded can be found. File names go through
 * OpenCmpntFile into a BvCmpntSource, whose ReadAll hands the bytes to the image and mesh loaders.
 * ManagerLoadHost offers the same services to component loading, which lets one definition request
 * another.
 */
#include "components/manager/definitions.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "base/text/names.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "components/model/treewalk.h"
#include "components/manager/gfxnodes.h"
#include "components/manager/internal/lockchain.h"
#include "graphics/mesh/meshmodel.h"
#include "platform/gfx/imageload.h"
#include "project/package/packagekey.h"
#include "project/package/scadapackage.h"
#include "uiseam/appmessagebox.h"

namespace {

// The most bytes a component's image or model file may have.
constexpr uint64_t kMaxComponentFile = uint64_t(256) << 20;

using bvcmp::LockChain;

bool IsFileName(const std::wstring& name) {
  return bvtext::SameName(name, L"file");
}

// Selects the header chunks of a definition archive.
void SelectHeaderChunks(CBvArchive& archive) {
  // Takes effect only together with kChunkFilter in the open mode, so both callers set it before
  // they attach or open the archive.
  archive.SetChunkFilter(bvpkg::kDefinitionChunkKey, bvpkg::kDefinitionChunkKey);
}

// The two modes differ only in the chunk filter: with it a header is read alone, without it the
// whole definition is.
constexpr unsigned kHeaderMode = CBvArchive::kLoad | CBvArchive::kCompressed | CBvArchive::kChunkFilter;
constexpr unsigned kDefinitionMode = CBvArchive::kLoad | CBvArchive::kCompressed;

// The built component of a definition archive when it is fit for the panel,
// else null. A definition file's "file" root carries the archive's schema;
// a packed definition keeps that element inside the container's root.
std::unique_ptr<BvCmpnt_Built> ReadFitBuilt(CBvArchive& archive) {
  // Declared out here so that an opened "file" block stays open until the function returns; the
  // "component" lookup and load below happen inside it.
  std::optional<CBvArchiveBlock> file;
  if (const XMLTokenNode* top = archive.GetXMLTree(); top && IsFileName(top->Name())) {
    // The schema has to be set before LoadObject runs. A root without the attribute counts as
    // schema 0.
    archive.SetSchema(static_cast<int32_t>(bvcmp::ReadUnsignedText(GetXmlAttr(top, L"schema", L"0"))));
  } else if (archive.HasBlock("file")) {
    file.emplace(archive, "file");
    std::wstring schema;
    archive.Attribute("schema", "0") >> schema;
    archive.SetSchema(static_cast<int32_t>(bvcmp::ReadUnsignedText(schema)));
  }
  if (!archive.HasBlock("component")) return nullptr;
  std::unique_ptr<CBvArchiveObj> object(archive.LoadObject(L"component", "component"));
  // The object stays owned by the smart pointer through both checks, so one of another class or
  // one unfit for the panel is destroyed on return. Ownership moves only after they pass.
  auto* built = dynamic_cast<BvCmpnt_Built*>(object.get());
  if (!built || !built->GetHeader()->scadaCompatible) return nullptr;
  object.release();
  return std::unique_ptr<BvCmpnt_Built>(built);
}

void GiveBlankIcon(BvCmpntHeader& header) {
  if (header.icon.IsNull()) header.icon.Create(bvcmp::kIconSide, bvcmp::kIconSide, 24);
}

}  // namespace

// ---------------------------------------------------------------------------
// The source holder.

bool BvCmpntSource::OpenPath(const std::string& path) {
  Close();
  auto file = std::make_unique<CStdioFile>();
  // When opening fails, the local file object is dropped and the holder stays empty, with file_
  // null and open_ false.
  open_ = file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
  if (open_) file_ = std::move(file);
  return open_;
}

bool BvCmpntSource::OpenMemory(const void* bytes, size_t size) {
  // The old file is freed before the new bytes are taken, so they must not point into what this
  // holder already has.
  Close();
  file_ = std::make_unique<SCADAMemFile>(std::string_view(static_cast<const char*>(bytes), size));
  open_ = true;
  return true;
}

bool BvCmpntSource::OpenResource(const BvCmpntResource& resource) {
  // A resource that is not loaded still empties the holder, so no earlier file can be mistaken for
  // it.
  if (!resource.loaded) {
    Close();
    return false;
  }
  return OpenMemory(resource.content.Data(), resource.content.Size());
}

void BvCmpntSource::Close() {
  if (file_ && open_) {
    // The destructor calls Close, and an exception leaving a destructor would end the program, so
    // errors from closing are dropped.
    try {
      file_->Close();
    } catch (...) {
    }
  }
  file_.reset();
  open_ = false;
}

bool BvCmpntSource::ReadAll(std::string& bytes, uint64_t limit) {
  bytes.clear();
  if (!open_ || !file_) return false;
  try {
    const uint64_t length = file_->GetLength();
    // Checked before the buffer is sized, so an oversized file costs no memory. A length equal to
    // the limit is accepted.
    if (length > limit) return false;
    file_->Seek(0, CFile::begin);
    bytes.resize(static_cast<size_t>(length));
    size_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until the buffer is full or
    // nothing more comes. With a length of 10 and reads of 6 and then 0, bytes keeps the 6 and the
    // result is false.
    while (got < bytes.size()) {
      const size_t n = file_->Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    bytes.resize(got);
    return got == length;
  } catch (const std::exception&) {
    bytes.clear();
    return false;
  }
}

// ---------------------------------------------------------------------------
// Headers and icons.

bool ReadLocationHeader(CMemFile& file, BvCmpntHeader& header) {
  CBvArchive archive;
  try {
    SelectHeaderChunks(archive);
    archive.SetStopPathDefinition();
    if (!archive.Attach(&file, kHeaderMode)) return false;
    {
      // The inner scope ends the block before the archive is closed below.
      CBvArchiveBlock block(archive, "definition");
      if (!block.IsOpen()) return false;
      header.Serialize(archive, false);
    }
    // The header is already filled when this refuses it, so a caller must not use the header after
    // a false result.
    if (!header.scadaCompatible) return false;
    archive.Close();
    header.PremultiplyIconAlpha();
    return true;
  } catch (const std::exception&) {
    // Damaged archives, and whatever hostile data make the readers refuse.
    return false;
  }
}

bool LoadHeaderIcon(const std::string& path, BvCmpntHeader& header) {
  // An icon already present is kept and the file is not touched; false here does not mean that
  // reading failed.
  if (!header.icon.IsNull()) return false;
  bool read = false;
  try {
    CBvArchive archive;
    archive.EnableFileAccess();
    SelectHeaderChunks(archive);
    if (archive.Open(path, kHeaderMode)) {
      // A separate "icon" element comes first; the one embedded in "definition" is tried only if
      // the icon is still null.
      if (archive.HasBlock("icon")) {
        CBvArchiveBlock block(archive, "icon");
        header.SerializeIcon(archive);
      }
      if (header.icon.IsNull() && archive.HasBlock("definition")) {
        CBvArchiveBlock block(archive, "definition");
        header.SerializeIcon(archive);
      }
      archive.Close();
      header.PremultiplyIconAlpha();
      read = true;
    }
  } catch (const std::exception&) {
    read = false;
  }
  // Runs after failures too, so the header has an icon to draw whatever the file held. The result
  // can be true with a blank icon, when the archive opened but carried none.
  GiveBlankIcon(header);
  return read;
}

// ---------------------------------------------------------------------------
// Locations and definitions.

void BvCmpntMan::RebuildLocations() {
  bvcmp::DefinitionStore& store = *definitions_;
  // Cleared before the package check, so without a package no old locations remain. Definitions
  // already loaded are left alone.
  store.locations.clear();
  ScadaPackage* package = ScadaPackage::Current();
  if (!package) return;
  for (size_t i = 0; i < package->GetComponentCount(); ++i) {
    CMemFile* file = package->GetComponent(i);  // rewound; throws out of range
    if (!file) continue;
    auto location = std::make_unique<BvCmpntLocation>();
    // GetDefinition turns this text back into the section number: section 7 is stored as "7".
    location->leaf = std::to_wstring(i);
    location->header.guid.clear();
    location->header.version = 0;
    if (!ReadLocationHeader(*file, location->header)) continue;
    const std::wstring guid = location->header.guid;
    // The last section wins whatever its version: if sections 2 and 5 share a GUID, only 5 can be
    // loaded.
    store.locations[guid] = std::move(location);  // a later section replaces
  }
}

// Looks up without loading. The two maps are searched independently, so a loaded definition may
// come back with a null location. Both pointers stay owned by the store.
BvCmpnt* BvCmpntMan::FindDefinition(const std::wstring& guid, BvCmpntLocation** location) const {
  const bvcmp::DefinitionStore& store = *definitions_;
  if (location) {
    auto at = store.locations.find(guid);
    *location = at == store.locations.end() ? nullptr : at->second.get();
  }
  auto it = store.definitions.find(guid);
  return it == store.definitions.end() ? nullptr : it->second;
}

size_t BvCmpntMan::LocationCount() const { return definitions_->locations.size(); }

// Null with failed still false means there was nothing to try: an unknown GUID, a load already
// under way, no package or no file. Failed becomes true only when a section was there but gave no
// definition.
BvCmpnt* BvCmpntMan::GetDefinition(const std::wstring& guid, bool& failed) {
  failed = false;
  BvCmpntLocation* location = nullptr;
  if (BvCmpnt* loaded = FindDefinition(guid, &location)) return loaded;
  // Stops circular loading: if A needs B and B needs A, the inner request for A gets null instead
  // of recursing without end.
  if (!location || location->loading) return nullptr;
  // Clears the flag on every way out, exceptions included; otherwise one failed load would block
  // the GUID from then on. It keeps a raw pointer, so the locations must not be cleared during a
  // load.
  struct Mark {
    BvCmpntLocation* at;
    ~Mark() { at->loading = false; }
  } mark{location};
  location->loading = true;
  size_t index = 0;
  try {
    // Bad section text, like an index out of range below, throws to the caller; only errors while
    // reading the section are turned into failed.
    index = static_cast<size_t>(std::stoul(location->leaf));
  } catch (const std::exception&) {
    throw std::out_of_range("component section " + Utf16ToUtf8(location->leaf));
  }
  ScadaPackage* package = ScadaPackage::Current();
  if (!package) return nullptr;
  CMemFile* file = package->GetComponent(index);  // an index out of range throws
  if (!file) return nullptr;                      // released by an earlier load
  BvCmpnt* definition = nullptr;
  try {
    CBvArchive archive;
    if (archive.Attach(file, kDefinitionMode)) {
      definition = LoadDefinition(archive);
      // The archive reads from the section's file, so it is closed before the section is released.
      // That release also follows a null result, so the next request finds no file.
      archive.Close();
      package->ReleaseComponent(index);
    }
  } catch (const std::exception&) {
    // A damaged section loads nothing.
    definition = nullptr;
  }
  failed = definition == nullptr;
  return definition;
}

BvCmpnt* BvCmpntMan::LoadDefinition(CBvArchive& archive) {
  // Both locks are held for the whole load, including the comparison with the filed definition and
  // the change to the store.
  LockChain hold{&TreeLock(), &managerLock_};
  if (!archive.IsLoading()) {
    AppMessageBox(L"Critical error", MB_OK);
    return nullptr;
  }
  BvCmpnt_Built* built = ReadFitBuilt(archive).release();
  archive.Close();
  if (!built) return nullptr;
  uint32_t version = 0;
  const std::wstring guid = built->GetRefFile(version);
  bvcmp::DefinitionStore& store = *definitions_;
  if (auto it = store.definitions.find(guid); it != store.definitions.end()) {
    uint32_t filedVersion = 0;
    it->second->GetRefFile(filedVersion);
    // The higher version stays and a tie keeps the filed one. With 3 filed, an arriving 2 or 3 is
    // deleted and the filed 3 returned; an arriving 4 takes its place and 3 is retired.
    if (filedVersion >= version) {
      delete built;
      return it->second;
    }
    // References made from the older definition share its records: it is
    // kept until the manager goes.
    store.retired.push_back(it->second);
  }
  // From here the store owns the object; callers get a borrowed pointer.
  store.definitions[guid] = built;
  return built;
}

void BvCmpntMan::ReleaseDefinitions() {
  bvcmp::DefinitionStore& store = *definitions_;
  // Everything is gathered and the maps emptied first, so a lookup made during the deletions finds
  // no half-destroyed definition.
  std::vector<BvCmpnt*> all = std::move(store.retired);
  for (auto& [guid, definition] : store.definitions) all.push_back(definition);
  store.definitions.clear();
  store.locations.clear();
  for (BvCmpnt* definition : all) {
    // References throughout the tree are released before its root is deleted. NextBelow still uses
    // n after the call, so ReleaseDefinitionRefs must leave the node itself in place.
    for (BvCmpnt* n = definition; n; n = bvcmp::NextBelow(n, definition)) n->ReleaseDefinitionRefs();
    delete definition;
  }
}

// ---------------------------------------------------------------------------
// Files named by components.

bool BvCmpntMan::OpenCmpntFile(BvCmpnt* component, const std::wstring& baseFolder, const std::wstring& name,
                               bool& componentRelative, BvCmpntSource& source) {
  source.Close();
  const bvcmp::HandlePrefix prefix = bvcmp::ParseHandlePrefix(component, name);
  if (prefix.length) {
    // Set before the lookups, so the flag tells how the name was written even when opening fails.
    componentRelative = true;
    BvCmpnt* owner = CmpntFromHandle(prefix.handle);
    if (owner) owner = owner->GetOwningComponent(true);
    if (!owner) return false;
    std::wstring_view rest = std::wstring_view(name).substr(prefix.length);
    while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.remove_prefix(1);
    // Separators after the prefix were stripped above, so a remainder of "\logo.png" is looked up
    // as "logo.png". A miss ends the search; neither the package nor the folder is tried.
    BvCmpntResource* resource = owner->Resources().FindInherited(bvcmp::MemberKey(rest));
    if (!resource || !resource->Open(Utf16ToUtf8(baseFolder))) return false;
    return source.OpenResource(*resource);
  }
  componentRelative = false;
  std::wstring text = name;
  // Makes "img/a.png" and "img\a.png" the same name for the package lookup and the folder below.
  std::replace(text.begin(), text.end(), L'/', L'\\');
  // A package resource wins over a file of the same name on disk, even if it is empty.
  if (ScadaPackage* package = ScadaPackage::Current()) {
    if (CMemFile* file = package->FindResource(text)) {
      const std::string_view bytes = file->Data();
      return source.OpenMemory(bytes.data(), bytes.size());
    }
  }
  // Only below the base folder: absolute names and names that climb out of
  // it open nothing.
  std::string path;
  if (!bvcmp::ResolveBelow(Utf16ToUtf8(baseFolder), text, path)) return false;
  return source.OpenPath(path);
}

bool LoadCmpntImage(BvCmpntMan& manager, BvCmpnt* component, const std::wstring& baseFolder,
                    const std::wstring& name, bvgfx::CImage& image) {
  // Done first, so a failed load leaves an empty image and not the previous one.
  image.Destroy();
  BvCmpntSource source;
  bool relative = false;
  std::string bytes;
  if (!manager.OpenCmpntFile(component, baseFolder, name, relative, source) ||
      !source.ReadAll(bytes, kMaxComponentFile))
    return false;
  image = bvgfx::LoadImage(bytes.data(), bytes.size());
  return !image.IsNull();
}

BvLoadedMeshModel LoadMeshModel(BvCmpntMan& manager, BvCmpntGfx& gfx, BvCmpnt* component,
                                const std::wstring& baseFolder, const std::wstring& name, bool normalise) {
  BvLoadedMeshModel out;
  BvCmpntSource source;
  bool relative = false;
  std::string bytes;
  if (!manager.OpenCmpntFile(component, baseFolder, name, relative, source) ||
      !source.ReadAll(bytes, kMaxComponentFile))
    return out;
  auto model = std::make_unique<BvMeshModel>();
  if (!model->LoadFromMemory(bytes.data(), bytes.size())) return out;
  // Done before the cache is offered the model, since a cached model may be shared.
  if (normalise && !model->IsUnitCube()) model->Normalise(true);
  // Here model points into owned, so it is valid only as long as the caller keeps owned.
  if (relative) {
    // A model of one component's resources is not shared through the cache.
    out.model = model.get();
    out.owned = std::move(model);
    return out;
  }
  // Reading and parsing are finished by now, so the lock covers only the cache. The returned model
  // may be one the cache already had; whatever the local pointer still holds is freed on return,
  // after the lock is let go.
  ScopedLock hold(manager.ManagerLock());
  out.model = bvcmp::OfferToModelCache(gfx, model, out.newlyCached);
  return out;
}

// ---------------------------------------------------------------------------
// The load host over a manager and the open package.

namespace bvcmp {

// The name is looked up as given, without the slash conversion of OpenCmpntFile. On a miss, bytes
// keeps its old content.
bool ManagerLoadHost::PackageResource(const std::wstring& name, std::string& bytes) {
  ScadaPackage* package = ScadaPackage::Current();
  CMemFile* file = package ? package->FindResource(name) : nullptr;
  if (!file) return false;
  bytes.assign(file->Data());
  return true;
}

std::string ManagerLoadHost::BaseFolder() { return Utf16ToUtf8(manager_.GetBaseFolder()); }

bool ManagerLoadHost::DecodeImage(const std::string& bytes, bvgfx::CImage& image) {
  image = bvgfx::LoadImage(bytes.data(), bytes.size());
  return !image.IsNull();
}

void ManagerLoadHost::AddLoadFailure(const std::wstring& guid, bool failed) {
  manager_.AddLoadFailure(guid, failed ? 1u : 0u);
}

// Nested requests come back to the same manager, where the loading flag catches circular ones.
BvCmpnt* ManagerLoadHost::GetDefinition(const std::wstring& guid, bool& failed) {
  return manager_.GetDefinition(guid, failed);
}

}  // namespace bvcmp
