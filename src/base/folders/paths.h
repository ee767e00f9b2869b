// Parts of paths, the temporary folder, and whether a file or folder exists.
#pragma once

#include <string>
#include <string_view>

// Both "\" and "/" count as folder separators.

// The text before the last separator; empty when there is none.
std::wstring PathFolderPart(std::wstring_view path);
// The text before the last "."; the whole text when there is none.
std::wstring PathStripExtension(std::wstring_view path);
// The text after the last "."; empty when there is none.
std::wstring PathExtensionPart(std::wstring_view name);

// The path of `name` in the system's temporary folder ($TMPDIR, else /tmp).
std::wstring TempFilePath(std::wstring_view name);
// Whether a file (anything but a folder) or a folder exists at `path`.
bool FileExists(std::wstring_view path);
bool FolderExists(std::wstring_view path);
