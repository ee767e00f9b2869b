// The device-description files (".qvdx") found on disk, per target family.
// Only the family "SCADA" is collected: the scan looks at the folders
// directly below its root, takes the one named "SCADA" in any letter case,
// and lists the ".qvdx" files in it (in listing order).
#pragma once

#include <string>
#include <vector>

namespace bvshell {

// One device-description file.
struct QVDLoc {
  std::wstring file;    // file name with extension
  std::wstring folder;  // family folder as named on disk
  std::wstring device;  // file name without its extension
};

// One family: its name in upper case and its files.
struct QVDLocs {
  std::wstring family;
  std::vector<QVDLoc> entries;
};

class DeviceFolders {
 public:
  // Rebuilds the list from the folders under `root`. An empty root, or the
  // file system's root, scans nothing: the list stays empty.
  void Scan(const std::string& root);
  // The family's record (looked up by its upper-case name); for a family
  // not listed, an empty record.
  const QVDLocs& Get(const std::wstring& family) const;
  const std::vector<QVDLocs>& Families() const { return families_; }

 private:
  std::vector<QVDLocs> families_;
  QVDLocs empty_;
};

}  // namespace bvshell
