// Where the File calls may reach: the folders of the open project, the
// package's resources, and how a name a macro gives becomes a path.
//
// A package's macros are outside input. The paths they name resolve inside
// the roots only: the project's folder and below, and the project's own data
// folder under the user's data folder (both readable and writable), and the
// package's resources (read only, found before the disk). A name that leaves
// the roots, by an absolute path, by ".." or through a symbolic link, is
// refused with the call's failure result; only the user (never a package) can let
// macros read outside them. Writes at an address a macro chooses cannot grow
// a file past the growth limit.
//
// The program installs the open project's space (app/wiring); tests install
// one over temporary folders.
#pragma once

#include <cstdint>
#include <string>

class BvCmpnt;
class BVE_Var;

namespace bvapi {

class Call;

class FileSpace {
 public:
  virtual ~FileSpace() = default;
  // The open project's folder (UTF-8, absolute); empty without a project.
  virtual std::string ProjectFolder() const = 0;
  // The project's data folder (UTF-8, absolute), made when first asked
  // for; empty when there is none.
  virtual std::string DataFolder() const = 0;
  // The name with the project's path variables ("$(name)") expanded.
  virtual std::wstring Expand(const std::wstring& name) const { return name; }
  // The bytes of the package resource that the name lists; false for none.
  virtual bool FindResource(const std::wstring& /*name*/, std::string& /*bytes*/) const { return false; }
  // The user's setting that lets macros read files outside the roots.
  virtual bool ReadOutside() const { return false; }
  // The largest length (bytes) a write may grow a file to.
  virtual uint64_t GrowthLimit() const { return kDefaultGrowthLimit; }

  static constexpr uint64_t kDefaultGrowthLimit = 64ull << 20;
};

// The space of no project: no folders, nothing reachable.
FileSpace& NoFileSpace();

struct FileSpaceServices {
  FileSpace* space = &NoFileSpace();
};
FileSpaceServices& GetFileSpaceServices();
inline FileSpace& Files() { return *GetFileSpaceServices().space; }

// What a call means to do with a path.
enum class FileAccess { Look, Read, Write };

// The name made a file reference for the component: path variables
// expanded; a component reference ("this:", "@xxxxxxxx:") kept as one (in
// the handle form with `useHandle`, else as "this:"); any other name with
// "/" as "\", taken below the project's folder when relative and made full
// (relative to the folder again with `makeRelative`). Only text: nothing
// is checked or touched.
std::wstring ResolveFileName(const std::wstring& name, const BvCmpnt* component, bool makeRelative,
                             bool useHandle);
// Whether a resolved name is a component reference.
bool IsComponentReference(const std::wstring& resolved);
// The platform path of a resolved full name (UTF-8, "/" separators).
std::string PlatformPath(const std::wstring& resolved);

// A name the project may not reach. A call refuses it with its failure
// result (false, 0, an empty text), never following it: see Refusable.
struct PathRefused {
  std::wstring name;
};

// The failure result of a call whose name was refused: false, 0 or an empty
// text, as the call's result type has it.
BVE_Var& RefusedResult(const Call& call);
// A file call that answers its failure result for a refused name.
template <BVE_Var& (*Perform)(const Call&)>
BVE_Var& Refusable(const Call& call) {
  try {
    return Perform(call);
  } catch (const PathRefused&) {
    return RefusedResult(call);
  }
}

// The path at which a call may reach the resolved full name for the
// access: symbolic links resolved, inside the roots (or, for Look and Read,
// anywhere when the user allows reading outside). Throws PathRefused
// otherwise. A path that does not exist yet is checked through the folder
// that would hold it.
std::string AllowedPath(const std::wstring& resolved, FileAccess access);
// The same without the error: false when the path is refused.
bool CheckPath(const std::string& path, FileAccess access, std::string& allowed);

}  // namespace bvapi
