/*
 * Works out where the open project's files live and fetches resources from the registered package.
 * Each folder call looks the open document up again and nothing is cached, so the answers follow a
 * change of project; an empty string stands for no folder. Folder paths leave here as UTF-8 with
 * forward slashes, while resource names are turned to backslashes. Expand builds on DataFolder, so
 * merely expanding a name can create a folder on disk.
 */
#include "document/projectfiles.h"

#include "base/text/convert.h"
#include "base/text/expander.h"
#include "document/docservices.h"
#include "document/pellmarkdoc.h"
#include "flowchart/model/modelservices.h"
#include "platform/sys/file.h"
#include "platform/sys/folders.h"
#include "project/package/scadapackage.h"

namespace bvdoc {
namespace {

// The result is null both when no document is set and when the one set is of another type.
const CPellmarkDoc* OpenDocument() {
  return dynamic_cast<const CPellmarkDoc*>(bvflow::GetModelServices().document.Load());
}

// The size test keeps the file system root: "/a/b//" becomes "/a/b", but "//" becomes "/".
std::string Trimmed(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string ProjectFileSpace::ProjectFolder() const {
  const CPellmarkDoc* doc = OpenDocument();
  // A document without a path name has not got a file yet, so it counts as having no folder.
  if (!doc || doc->GetPathName().empty()) return {};
  std::wstring dir;
  doc->GetProjectDir(dir);
  std::string folder = Utf16ToUtf8(dir);
  for (char& c : folder)
    if (c == '\\') c = '/';
  return Trimmed(folder);
}

std::string ProjectFileSpace::DataFolder() const {
  const CPellmarkDoc* doc = OpenDocument();
  if (!doc || doc->GetPathName().empty()) return {};
  const std::string base = bvsys::UserBaseFolder(bvsys::UserFolderKind::kData);
  if (base.empty()) return {};
  std::string name = Utf16ToUtf8(doc->GetPathName());
  for (char& c : name)
    if (c == '\\') c = '/';
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes, and a leading dot is kept: "line.2.prj" gives "line.2", and
  // ".prj" stays as it is.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  // These names would point at the "projects" folder itself or its parent. "...", for example, has
  // just been cut to "..".
  if (name.empty() || name == "." || name == "..") return {};
  const std::string folder = base + "/belvor-scada/projects/" + name;
  if (!bvsys::MakeFolders(folder)) return {};
  return folder;
}

std::wstring ProjectFileSpace::Expand(const std::wstring& name) const {
  const CPellmarkDoc* doc = OpenDocument();
  BvExpanderStd expander;
  if (doc) doc->AddPathVariables(expander);
  std::wstring data = Utf8ToUtf16(DataFolder());
  // The closing slash lets a file name follow the variable directly. With no data folder the
  // variable is defined as empty.
  if (!data.empty()) data += L'/';
  expander.DefineAt(L"datadir", data);
  return expander.Expand(name);
}

bool ProjectFileSpace::FindResource(const std::wstring& name, std::string& bytes) const {
  ScadaPackage* package = ScadaPackage::Registered();
  if (!package) return false;
  std::wstring listed = name;
  for (wchar_t& c : listed)
    if (c == L'/') c = L'\\';
  CMemFile* file = package->FindResource(listed);
  if (!file) return false;
  const std::string_view data = file->Data();
  // The bytes are copied, so the caller's string does not depend on the package's file. On failure
  // it is left untouched.
  bytes.assign(data.data(), data.size());
  return true;
}

ProjectFileSpace& ProgramFileSpace() {
  static ProjectFileSpace space;
  return space;
}

}  // namespace bvdoc
