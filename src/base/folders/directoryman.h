// Where the program lives and where it writes its files.
//
// The data folder receives the files the program extracts at run time (the
// libraries a project package carries); the shell empties it at start-up.
// It is per user: $XDG_DATA_HOME/BelvorKDN/SCADA, with $XDG_DATA_HOME
// defaulting to ~/.local/share. Folders are created owner-only, and a folder
// that another user could write into is never used.
#pragma once

#include <string>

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

// The profile key and the data subfolder under it.
inline constexpr const wchar_t* kProfileKey = L"BelvorKDN";
inline constexpr const wchar_t* kDataSubfolder = L"SCADA";

// Full path of the running program file; empty when it cannot be read.
std::wstring GetModuleFileName();

// The folder of the running program file, ending with "/", so that names
// such as "languages" can be appended directly. Empty when unknown.
std::wstring GetAppDir();
