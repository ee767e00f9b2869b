// Where the program lives and where it writes its files.
//
// The data folder receives the files the program extracts at run time (the
// libraries a project package carries); the shell empties it at start-up.
// It is per user: the application's folder under the user's data folder
// ($XDG_DATA_HOME/BelvorKDN/SCADA, with $XDG_DATA_HOME defaulting to
// ~/.local/share). Folders are created owner-only, and a folder that another
// user could write into is never used.
#pragma once

#include <string>

#include "platform/sys/folders.h"

class CDirectoryMan {
 public:
  // The program-wide directory manager; the first call finds (and creates)
  // the folders. Safe to call from several threads.
  static CDirectoryMan& Instance();
  virtual ~CDirectoryMan() = default;

  CDirectoryMan(const CDirectoryMan&) = delete;
  CDirectoryMan& operator=(const CDirectoryMan&) = delete;

  // The folder for extracted files, without a trailing separator. Empty when
  // no safe folder could be found or created.
  std::wstring GetDataFolder() const { return data_folder_; }
  std::wstring GetCommonDataFolder() const { return common_data_folder_; }

  // Finds the data folder from the environment of this moment and creates
  // it when missing (what Instance() does once). Empty on failure.
  static std::wstring FindCommonDataFolder();

 private:
  CDirectoryMan();

  std::wstring common_data_folder_;
  std::wstring data_folder_;
};

// The company's and the application's names, the one place for them: the
// program's folders and its profile key are "<company>/<application>"
// ("BelvorKDN/SCADA"), and the company is the version information's.
inline constexpr const wchar_t* kCompanyName = L"BelvorKDN";
inline constexpr const wchar_t* kApplicationFolderName = L"SCADA";
// "BelvorKDN/SCADA", the application's folder under a base folder.
std::wstring ApplicationSubfolder();

// The application's folder under the user's base folder of `kind`
// (bvsys::UserBaseFolder): "<base>/BelvorKDN/SCADA"; empty when the user has
// no home folder. Nothing is created.
std::string UserApplicationFolder(bvsys::UserFolderKind kind);
// The same, or, for a user without a home folder, a folder under the
// temporary folder named for the user ("<temp>/belvor-<uid>/BelvorKDN/SCADA",
// "belvor-<uid>-cache" for the cache): for files that must be written
// somewhere (reports, libraries written out). Nothing is created.
std::string UserApplicationFolderOrTemporary(bvsys::UserFolderKind kind);

// Full path of the running program file; empty when it cannot be read.
std::wstring GetModuleFileName();

// The folder of the running program file, ending with "/", so that names
// such as "languages" can be appended directly. Empty when unknown.
std::wstring GetAppDir();
