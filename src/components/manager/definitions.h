// Component definitions and the files that components name.
//
// A definition is a built component (BvCmpnt_Built) whose header says it is
// fit for the panel, stored in an archive of its own: the package carries
// one per component section, as a compressed container whose header
// ("definition", "icon") lies in chunks of id bvpkg::kDefinitionChunkKey.
// The manager keeps the locations (where each definition can be loaded
// from, with its header) and the definitions loaded so far, both keyed by
// the definition's GUID text; the operations on them are the manager's
// (cmpntman.h, "definitions"), implemented in definitions.cpp with what is
// declared here.
//
// Files named by components (images, mesh models) are opened through a
// source holder, from the component's resources, the package's resource
// sections, or below the manager's base folder only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/model/header.h"
#include "components/model/loadhost.h"
#include "platform/gfx/bitmap.h"
#include "platform/sys/file.h"

class BvCmpnt;
class BvCmpntMan;
class BvCmpntResource;
class BvCmpntGfx;
class BvMeshModel;

// Where one definition can be loaded from. Every location of this program
// is a package section: the source index stays -1, times and sizes 0, the
// path empty, and `leaf` is the section number in decimal.
struct BvCmpntLocation {
  int32_t source = -1;
  uint32_t dtlo = 0;
  uint32_t dthi = 0;
  uint32_t szlo = 0;
  uint32_t szhi = 0;
  // Set while the definition is being loaded from here.
  bool loading = false;
  std::wstring leaf;
  std::wstring path;
  BvCmpntHeader header;
};

// Holds the file a component reads: one opened by path, or a block of
// memory. The holder owns what it opened.
class BvCmpntSource {
 public:
  BvCmpntSource() = default;
  ~BvCmpntSource() { Close(); }
  BvCmpntSource(const BvCmpntSource&) = delete;
  BvCmpntSource& operator=(const BvCmpntSource&) = delete;

  // Opens the file (UTF-8 path) read-only in raw byte mode.
  bool OpenPath(const std::string& path);
  // A read-only memory file over a copy of the bytes (always true).
  bool OpenMemory(const void* bytes, size_t size);
  // The same over a resource's content; false when it holds none.
  bool OpenResource(const BvCmpntResource& resource);
  void Close();

  bool IsOpen() const { return open_; }
  CFile* File() const { return file_.get(); }
  // Reads the whole file from its start; false when it is larger than
  // `limit` bytes or cannot be read.
  bool ReadAll(std::string& bytes, uint64_t limit);

 private:
  std::unique_ptr<CFile> file_;
  bool open_ = false;
};

// Reads only the header of a definition archive held in memory (the chunks
// of the key word, the "definition" element's attributes with the embedded
// icon). False for a damaged archive or a header that is not fit for the
// panel.
bool ReadLocationHeader(CMemFile& file, BvCmpntHeader& header);

// Reads the icon of a definition archive file (UTF-8 path) into the header
// unless it has one; a header left without an icon gets a blank 24 x 24
// one. True when the archive was read.
bool LoadHeaderIcon(const std::string& path, BvCmpntHeader& header);

// Reads an image file that a component names (OpenCmpntFile) into `image`,
// whose old content goes first. True when it decoded.
bool LoadCmpntImage(BvCmpntMan& manager, BvCmpnt* component, const std::wstring& baseFolder,
                    const std::wstring& name, bvgfx::CImage& image);

// A mesh model that a component names, loaded and (unless it was named
// relative to a component) kept in the graphics state's model cache.
struct BvLoadedMeshModel {
  // The model to draw, or null when none could be loaded.
  BvMeshModel* model = nullptr;
  // Set when the cache took the model just loaded.
  bool newlyCached = false;
  // A model the cache does not keep (named relative to a component): the
  // caller's.
  std::unique_ptr<BvMeshModel> owned;
};
BvLoadedMeshModel LoadMeshModel(BvCmpntMan& manager, BvCmpntGfx& gfx, BvCmpnt* component,
                                const std::wstring& baseFolder, const std::wstring& name, bool normalise);

namespace bvcmp {

// The manager's two maps and the definitions it replaced, which stay until
// the manager goes because references may still share their records.
struct DefinitionStore {
  DefinitionStore() = default;
  DefinitionStore(const DefinitionStore&) = delete;
  DefinitionStore& operator=(const DefinitionStore&) = delete;

  std::unordered_map<std::wstring, std::unique_ptr<BvCmpntLocation>> locations;
  std::unordered_map<std::wstring, BvCmpnt*> definitions;
  std::vector<BvCmpnt*> retired;
};

// What loading components needs, answered by a manager and the open
// package (ScadaPackage::Current): the package's resource sections, the
// manager's base folder, image decoding, the definitions by GUID and the
// manager's list of load failures. The program's wiring installs one for
// its manager.
class ManagerLoadHost : public LoadHost {
 public:
  explicit ManagerLoadHost(BvCmpntMan& manager) : manager_(manager) {}

  bool PackageResource(const std::wstring& name, std::string& bytes) override;
  std::string BaseFolder() override;
  bool DecodeImage(const std::string& bytes, bvgfx::CImage& image) override;
  void AddLoadFailure(const std::wstring& guid, bool failed) override;
  BvCmpnt* GetDefinition(const std::wstring& guid, bool& failed) override;

 private:
  BvCmpntMan& manager_;
};

}  // namespace bvcmp
