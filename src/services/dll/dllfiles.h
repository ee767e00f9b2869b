// Writing out the libraries a project package carries, and loading them.
//
// Package libraries are written to a private per-user folder (mode 0700),
// each under a new unique name, loaded from there and deleted again when the
// document closes. Only Linux shared objects are accepted; a Windows DLL
// image is refused with a clear message.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/sys/library.h"

class PrivateLibraryFolder {
 public:
  // The program's per-user data folder (CDirectoryMan); when it has none,
  // "libs" in the application's folder under the user's cache folder
  // (UserApplicationFolderOrTemporary).
  static std::string DefaultPath();
  // Replaces the folder (tests use a temporary one); empty restores the default.
  static void SetPath(const std::string& path);
  static std::string Path();
  // Creates the folder and its missing parents with mode 0700. Refuses a
  // folder that is a symbolic link or belongs to another user, and takes
  // every access right of others away from the folder itself.
  static bool Ensure(std::string* error);
  // Deletes the files that this program writes into the folder, nothing
  // else. Returns how many were deleted.
  static int Clean();
  // Whether a file name is one this program writes ("bvlib-XXXXXX.so").
  static bool IsOwnFileName(const std::string& name);
};

class DllFileWriter {
 public:
  DllFileWriter() = default;
  DllFileWriter(const DllFileWriter&) = delete;
  DllFileWriter& operator=(const DllFileWriter&) = delete;

  // Checks the image, writes it to a new file in the private folder and
  // loads it. Null on failure with a message in `error`; a file that was
  // written but could not be loaded is deleted at once.
  bvsys::ModuleHandle WriteAndLoad(const void* data, size_t size, const std::wstring& name,
                                   std::string* error);
  // Deletes every file written so far; a file that cannot be deleted is
  // skipped silently.
  void DeleteAll();
  const std::vector<std::string>& Written() const { return written_; }
  // Forgets the files written so far without deleting them.
  void Forget() { written_.clear(); }

 private:
  std::vector<std::string> written_;
};

// What the DLL-call manager asks of the open project package.
class DllPackage {
 public:
  virtual ~DllPackage() = default;
  // Provides the library that the package lists under `name` (compared
  // exactly): writes it out, loads it and gives the module. False when the
  // package does not list the name, or writing or loading failed.
  virtual bool ExtractDll(const std::wstring& name, bvsys::ModuleHandle* module) = 0;
  // Deletes every library file the package wrote.
  virtual void DeleteDllFiles() = 0;
  // Why the last ExtractDll failed (empty after a success).
  virtual std::string LastError() const { return {}; }
};

// The libraries of a package as sections, each listing the names it serves.
// A section gives up its bytes once it was loaded: a later request for any
// name it lists fails.
class DllSections : public DllPackage {
 public:
  void AddSection(std::vector<std::wstring> names, std::string bytes);

  bool ExtractDll(const std::wstring& name, bvsys::ModuleHandle* module) override;
  void DeleteDllFiles() override { writer_.DeleteAll(); }
  std::string LastError() const override { return error_; }
  const DllFileWriter& Writer() const { return writer_; }

 private:
  struct Section {
    std::vector<std::wstring> names;
    std::string bytes;
    bool released = false;
  };
  std::vector<Section> sections_;
  DllFileWriter writer_;
  std::string error_;
};
