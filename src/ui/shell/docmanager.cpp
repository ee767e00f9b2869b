/*
 * Lets the user choose files and remembers where. BvFileDialog and CPellmarkDocManager each fill a
 * FileDialogRequest, pass it to the driver and, once a path is accepted, write its folder to the
 * profile, where GetRememberedFolder finds it for the next prompt. Folders carry a trailing slash
 * throughout, because SystemDriver simply joins folder and file name. OnFileOpen goes one step
 * further and hands the chosen package to the host's callbacks.
 */
#include "ui/shell/docmanager.h"

#include <algorithm>
#include <stdexcept>

#include "base/text/convert.h"
#include "base/text/names.h"
#include "settings/profile/profilestore.h"
#include "ui/shell/doctemplate.h"
#include "ui/win/filedialog.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace bvshell {
namespace {

constexpr uint32_t kAllFilesId = 61446;
constexpr const wchar_t* kProjectKind = L"Project";
constexpr const wchar_t* kPackageExtension = L".bscada";

// Without a current profile the result is empty, which callers treat like a folder that was never
// remembered.
std::wstring ReadFolder(const std::wstring& key) {
  const auto profile = bvprofile::CurrentProfile();
  return profile ? profile->GetProfileString(kFilePathsSection, key, L"") : std::wstring();
}

void WriteFolder(const std::wstring& key, const std::wstring& folder) {
  if (const auto profile = bvprofile::CurrentProfile()) profile->WriteProfileString(kFilePathsSection, key, folder);
}

// An empty folder stays empty: a slash added to it would name the root of the file system instead
// of leaving the choice to the system.
std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  return folder;
}

bool HasPackageExtension(const std::wstring& path) {
  const std::wstring_view ext = kPackageExtension;
  return path.size() >= ext.size() && bvtext::SameName(std::wstring_view(path).substr(path.size() - ext.size()), ext);
}

// "name|patterns|name|patterns|" as pairs.
std::vector<std::pair<std::wstring, std::wstring>> SplitFilter(const std::wstring& filter) {
  // "Text|*.txt|All|*|" gives four parts and so two pairs. Text after the last bar counts as a
  // part too; a name left without patterns, or a pair with an empty name, is dropped.
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  std::vector<std::wstring> parts;
  size_t begin = 0;
  for (size_t bar; (bar = filter.find(L'|', begin)) != std::wstring::npos; begin = bar + 1)
    parts.push_back(filter.substr(begin, bar - begin));
  if (begin < filter.size()) parts.push_back(filter.substr(begin));
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i].empty()) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

}  // namespace

// "Text" with "*.a;*.b" becomes "Text (*.a *.b)"; a name already ending in "(*.a *.b)" comes back
// unchanged.
std::wstring FileFilterLabel(const std::wstring& name, const std::wstring& patterns) {
  std::wstring list = patterns;
  std::replace(list.begin(), list.end(), L';', L' ');
  const std::wstring shown = L"(" + list + L")";
  // A name that shows its patterns already keeps them once.
  if (name.size() >= shown.size() && name.compare(name.size() - shown.size(), shown.size(), shown) == 0) return name;
  return name + L" " + shown;
}

namespace {

class SystemDriver : public FileDialogDriver {
 public:
  std::optional<std::wstring> Run(const FileDialogRequest& request) override {
    std::vector<std::wstring> filters;
    for (const auto& [name, patterns] : request.filters) filters.push_back(FileFilterLabel(name, patterns));
    const std::wstring start = request.folder + request.fileName;
    return request.open ? bvui::GetOpenFileName(request.title, start, filters)
                        : bvui::GetSaveFileName(request.title, start, filters);
  }
};

}  // namespace

// One driver serves the whole program, so the references that dialogs and the document manager
// keep to it stay valid while the program runs.
FileDialogDriver& SystemFileDialogDriver() {
  static SystemDriver driver;
  return driver;
}

std::wstring FolderOfPath(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring GetRememberedFolder(const std::wstring& kind) {
  size_t begin = 0;
  while (begin <= kind.size()) {
    // The min turns "not found" into the length, so the last part ends the loop. For "A.B" the
    // first dot is at 1 and gives A; the next search gives 3, the length, and B; begin is then 4
    // and the loop stops.
    const size_t dot = std::min(kind.find(L'.', begin), kind.size());
    const std::wstring key = kind.substr(begin, dot - begin);
    if (!key.empty())
      if (std::wstring folder = ReadFolder(key); !folder.empty()) return WithSlash(folder);
    begin = dot + 1;
  }
  return {};
}

// A path without a slash stores an empty folder, which later reads as none remembered.
void RememberProjectFolder(const std::wstring& path) { WriteFolder(kProjectKind, FolderOfPath(path)); }

// ---- BvFileDialog ------------------------------------------------------------------------

BvFileDialog::BvFileDialog(FileDialogDriver& driver, bool open, std::wstring defaultExtension, std::wstring kind,
                           std::wstring fileName, uint32_t flags, const std::wstring& filter)
    : driver_(driver), kind_(std::move(kind)) {
  if (flags == 0 || flags == 6) throw std::invalid_argument("file dialog flags");
  request_.open = open;
  request_.defaultExtension = std::move(defaultExtension);
  request_.fileName = std::move(fileName);
  request_.filters = SplitFilter(filter);
}

int BvFileDialog::DoModal() {
  // A folder set through Request() wins over the initial folder, and that wins over the remembered
  // one. The folder stays in the request, so a second DoModal on the same object starts from it
  // again.
  if (request_.folder.empty())
    request_.folder = WithSlash(initialFolder_.empty() ? GetRememberedFolder(kind_) : initialFolder_);
  const std::optional<std::wstring> chosen = driver_.Run(request_);
  if (!chosen) return kDialogCancel;
  path_ = *chosen;
  // Only the part before the first dot is written: "A.B" saves under A, which GetRememberedFolder
  // tries first. A kind without a dot is used whole, and an empty key saves nothing.
  const std::wstring saveKey = kind_.substr(0, kind_.find(L'.'));
  if (!saveKey.empty()) WriteFolder(saveKey, FolderOfPath(path_));
  return kDialogOk;
}

// ---- CPellmarkDocManager ----------------------------------------------------------------

std::vector<std::pair<std::wstring, std::wstring>> PackageFilters() {
  const std::wstring strings = LoadStringText(kTemplateStringsId);
  std::wstring name, extension;
  // DocStringPart clears its output when the field is missing, so the checks below need only test
  // for empty text. With both fields missing, the name and the pattern both become "*.bscada".
  DocStringPart(strings, 3, name);
  DocStringPart(strings, 4, extension);
  // Whatever the strings hold, packages can be chosen.
  if (extension.empty() || extension[0] != L'.') extension = kPackageExtension;
  if (name.empty()) name = L"*" + extension;
  std::wstring all = LoadStringText(kAllFilesId);
  if (all.empty()) all = L"*";
  return {{name, L"*" + extension}, {all, L"*"}};
}

void CPellmarkDocManager::OnFileOpen() {
  bool accepted = false;
  std::wstring fileName;
  if (!PromptForPackage(accepted, fileName, kOpenFileTitleId, 0, true)) return;
  if (!host_.openDocument) {
    AppMessageBoxId(kFailedToCreateDocId, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // Ends the program only if the open failed, a project was fixed at start and the host supplied
  // both callbacks. The chosen folder has been remembered by then, even when the open fails.
  if (!host_.openDocument(fileName) && host_.fixedProject && host_.fixedProject() && host_.exitProgram)
    host_.exitProgram();
}

void CPellmarkDocManager::OnFileNew() { throw std::invalid_argument("there is no new project"); }

bool CPellmarkDocManager::DoPromptFileName(std::wstring& fileName, uint32_t titleId, uint32_t flags, bool open,
                                           const CMultiViewSingleDocTemplate* docTemplate) {
  if (!docTemplate || !docTemplate->GetDocument()) return false;
  if (!open) return false;
  bool accepted = false;
  return PromptForPackage(accepted, fileName, titleId, flags, open);
}

bool CPellmarkDocManager::PromptForPackage(bool& accepted, std::wstring& fileName, uint32_t titleId,
                                           uint32_t /*flags*/, bool open) {
  FileDialogRequest request;
  request.open = open;
  request.title = LoadStringText(titleId);
  request.folder = initialFolder_.empty() ? GetRememberedFolder(kProjectKind) : WithSlash(initialFolder_);
  request.fileName = fileName;
  request.filters = PackageFilters();
  const std::optional<std::wstring> chosen = driver_.Run(request);
  // A file with another extension is treated like a cancel: no message appears, and the name, the
  // accepted flag and the remembered folder stay as they were.
  if (!chosen || !HasPackageExtension(*chosen)) return false;
  fileName = *chosen;
  accepted = true;
  RememberProjectFolder(fileName);
  return true;
}

}  // namespace bvshell
