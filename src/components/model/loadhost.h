// What loading components needs of the component manager and the package
// beside the tree host: the package's resource sections, the base folder
// below which components may name files, the image reader for definition
// icons, and the list of definitions that references could not get.
//
// The program has one, installed by the place that wires the program;
// without one nothing comes from the package, no file is read and load
// failures are not recorded.
#pragma once

#include <string>
#include <string_view>

#include "platform/gfx/bitmap.h"

class BvCmpnt;

namespace bvcmp {

class LoadHost {
 public:
  virtual ~LoadHost() = default;

  // The bytes of the package's resource section named `name` ("\"
  // separated, exact); false when the package has none.
  virtual bool PackageResource(const std::wstring& name, std::string& bytes) = 0;
  // The component manager's base folder (UTF-8); empty when there is none.
  virtual std::string BaseFolder() = 0;
  // Decodes the bytes of an image file; false when they are no image.
  virtual bool DecodeImage(const std::string& bytes, bvgfx::CImage& image) = 0;
  // A reference could not get the definition of `guid`.
  virtual void AddLoadFailure(const std::wstring& guid, bool failed) = 0;
  // The definition of `guid`, loaded on first use; null (with `failed`
  // telling whether loading it failed) when there is none.
  virtual BvCmpnt* GetDefinition(const std::wstring& /*guid*/, bool& failed) {
    failed = false;
    return nullptr;
  }
};

LoadHost* CurrentLoadHost();
void InstallLoadHost(LoadHost* host);

// The file that the relative `path` ("/" or "\" separated) names below the
// folder `base` (UTF-8): each element is taken as it is when it exists,
// else the first entry of the folder whose name matches it with ASCII
// letters compared without case. False for an empty base, an absolute path
// (a leading separator or a drive letter), a path that leaves the base
// through "..", or an element that is not found.
bool ResolveBelow(const std::string& base, std::wstring_view path, std::string& resolved);

// Reads a whole regular file; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace bvcmp
