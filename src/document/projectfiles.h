// The open project's file space for the File calls: the folder of the
// open project file, the project's data folder under the user's data folder
// ("belvor-scada/projects/" and the project file's name without its
// extension; made when first asked for), the project's path variables
// (with "datadir" for the data folder) and the registered package's
// resources. Without an open project there are no folders.
#pragma once

#include "api/filespace.h"

namespace bvdoc {

class ProjectFileSpace final : public bvapi::FileSpace {
 public:
  std::string ProjectFolder() const override;
  std::string DataFolder() const override;
  std::wstring Expand(const std::wstring& name) const override;
  bool FindResource(const std::wstring& name, std::string& bytes) const override;
};

// The program's one, installed by the engine's hooks.
ProjectFileSpace& ProgramFileSpace();

}  // namespace bvdoc
