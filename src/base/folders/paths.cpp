#include "base/folders/paths.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/text/convert.h"

std::wstring PathFolderPart(std::wstring_view path) {
  const size_t pos = path.find_last_of(L"\\/");
  return pos == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, pos));
}

std::wstring PathStripExtension(std::wstring_view path) {
  const size_t pos = path.rfind(L'.');
  return std::wstring(pos == std::wstring_view::npos ? path : path.substr(0, pos));
}

std::wstring PathExtensionPart(std::wstring_view name) {
  const size_t pos = name.rfind(L'.');
  return pos == std::wstring_view::npos ? std::wstring() : std::wstring(name.substr(pos + 1));
}

std::wstring TempFilePath(std::wstring_view name) {
  const char* tmp = std::getenv("TMPDIR");
  std::wstring folder = Utf8ToUtf16(tmp && *tmp ? tmp : "/tmp");
  if (folder.back() != L'/') folder += L'/';
  return folder + std::wstring(name);
}

bool FileExists(std::wstring_view path) {
  struct stat st{};
  return !path.empty() && ::stat(Utf16ToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::wstring_view path) {
  struct stat st{};
  return !path.empty() && ::stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
