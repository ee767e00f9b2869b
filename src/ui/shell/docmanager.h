// How the user picks files. The file dialog runs behind FileDialogDriver
// (the system's dialog in the program, a scripted double in tests). BvFileDialog
// remembers, per kind of file, the folder where the user last chose a file
// (profile section "FilePaths"; a kind "A.B" reads A, then B, and saves
// under A). CPellmarkDocManager prompts for project packages: only files
// ending in ".bscada" (any case) are accepted, the prompt starts in the
// folder of the last project, and it never asks where to save.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bvshell {

class CMultiViewSingleDocTemplate;

struct FileDialogRequest {
  bool open = true;
  std::wstring title;
  std::wstring folder;    // where the dialog starts; empty: the system's choice
  std::wstring fileName;  // the name offered at first
  std::wstring defaultExtension;
  // {name, patterns separated by ";"} in order.
  std::vector<std::pair<std::wstring, std::wstring>> filters;
};

class FileDialogDriver {
 public:
  virtual ~FileDialogDriver() = default;
  // The chosen path, or nothing when cancelled.
  virtual std::optional<std::wstring> Run(const FileDialogRequest& request) = 0;
};

// The system's file dialog (bvui::GetOpenFileName), on the interface thread.
FileDialogDriver& SystemFileDialogDriver();
// The label of a filter in the file dialog: the name and its patterns
// ("name (*.a *.b)"), or the name alone when it ends with them already.
std::wstring FileFilterLabel(const std::wstring& name, const std::wstring& patterns);

// The profile section of the remembered folders.
inline constexpr const wchar_t* kFilePathsSection = L"FilePaths";

// The remembered folder of a kind ("A.B": A first, then B), ending in "/";
// empty when none is remembered.
std::wstring GetRememberedFolder(const std::wstring& kind);
// Remembers the folder of `path` (up to and including its last "/") for
// projects.
void RememberProjectFolder(const std::wstring& path);
// `path` up to and including its last "/"; empty when it has none.
std::wstring FolderOfPath(const std::wstring& path);

// Result codes of DoModal.
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

class BvFileDialog {
 public:
  // `filter`: "name|patterns|name|patterns|" pairs. Throws
  // std::invalid_argument for the flag values 0 and 6.
  BvFileDialog(FileDialogDriver& driver, bool open, std::wstring defaultExtension, std::wstring kind,
               std::wstring fileName, uint32_t flags, const std::wstring& filter);
  void SetInitialFolder(std::wstring folder) { initialFolder_ = std::move(folder); }
  void SetInitialFolderFromPath(const std::wstring& path) { initialFolder_ = FolderOfPath(path); }
  int DoModal();
  const std::wstring& GetPathName() const { return path_; }
  // What the dialog was asked (for tests and callers that add to it).
  FileDialogRequest& Request() { return request_; }

 private:
  FileDialogDriver& driver_;
  std::wstring kind_;
  std::wstring initialFolder_;
  FileDialogRequest request_;
  std::wstring path_;
};

class CPellmarkDocManager {
 public:
  struct Host {
    // Opens the chosen file; false when it did not open.
    std::function<bool(const std::wstring&)> openDocument;
    // A project was named on the command line.
    std::function<bool()> fixedProject;
    // Ends the program (the chosen project could not be opened in the
    // fixed-project mode).
    std::function<void()> exitProgram;
  };
  CPellmarkDocManager(FileDialogDriver& driver, Host host) : driver_(driver), host_(std::move(host)) {}

  void SetInitialFolder(std::wstring folder) { initialFolder_ = std::move(folder); }
  const std::wstring& GetInitialFolder() const { return initialFolder_; }

  // File Open: prompts for a package and opens it.
  void OnFileOpen();
  // There is no File New: throws std::invalid_argument.
  void OnFileNew();
  // The framework's prompt: only an open prompt while `docTemplate` holds a
  // document; never a save prompt.
  bool DoPromptFileName(std::wstring& fileName, uint32_t titleId, uint32_t flags, bool open,
                        const CMultiViewSingleDocTemplate* docTemplate);
  // The prompt itself: true (and `accepted`) for a chosen ".bscada" file.
  bool PromptForPackage(bool& accepted, std::wstring& fileName, uint32_t titleId, uint32_t flags, bool open);

 private:
  FileDialogDriver& driver_;
  Host host_;
  std::wstring initialFolder_;
};

// The prompt's filters: the project filter from the template's strings
// (string 266, fields 3 and 4), always present even when the strings are
// missing, then every file.
std::vector<std::pair<std::wstring, std::wstring>> PackageFilters();

// Title of the open prompt ("Open").
inline constexpr uint32_t kOpenFileTitleId = 61442;

}  // namespace bvshell
