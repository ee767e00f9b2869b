/*
 * Splits path text at its last separator or dot without touching the disk; the existence checks
 * convert the path to UTF-8 and ask bvsys for its kind.
 */
#include "base/folders/paths.h"

#include "base/text/convert.h"
#include "platform/sys/folders.h"

std::wstring PathFolderPart(std::wstring_view path) {
  const size_t pos = path.find_last_of(L"\\/");
  // A separator at position 0 also gives an empty text: "/a" yields the same as "a".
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
  std::wstring folder = Utf8ToUtf16(bvsys::TempFolder());
  // Adds a separator only when the folder lacks one.
  if (folder.back() != L'/') folder += L'/';
  return folder + std::wstring(name);
}

bool FileExists(std::wstring_view path) {
  const bvsys::PathKind kind = bvsys::GetPathKind(Utf16ToUtf8(path));
  return kind != bvsys::PathKind::kNone && kind != bvsys::PathKind::kFolder;
}

bool FolderExists(std::wstring_view path) {
  return bvsys::GetPathKind(Utf16ToUtf8(path)) == bvsys::PathKind::kFolder;
}
