/*
 * Holds the one process-wide load host in an atomic pointer and turns the relative paths that
 * components name into real files. ResolveBelow works in two passes: it first reduces the path as
 * text, then walks the folders on disk. ReadWholeFile is independent of both.
 */
#include "components/model/loadhost.h"

#include <atomic>
#include <vector>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/folders.h"

namespace bvcmp {

namespace {
std::atomic<LoadHost*> g_loadHost{nullptr};
}

LoadHost* CurrentLoadHost() { return g_loadHost.load(); }
// Only the pointer is stored, so the installer keeps ownership and must replace it before the host
// ends.
void InstallLoadHost(LoadHost* host) { g_loadHost.store(host); }

bool ResolveBelow(const std::string& base, std::wstring_view path, std::string& resolved) {
  resolved.clear();
  if (base.empty() || path.empty()) return false;
  if (path[0] == L'/' || path[0] == L'\\') return false;
  if (path.size() >= 2 && path[1] == L':') return false;
  // Dots are settled before the disk is touched: "a/../b\c" leaves b and c, while "a/../../b"
  // fails at the second "..".
  std::vector<std::string> elements;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(L"/\\", start);
    if (end == std::wstring_view::npos) end = path.size();
    const std::wstring_view element = path.substr(start, end - start);
    if (element == L"..") {
      if (elements.empty()) return false;
      elements.pop_back();
    } else if (!element.empty() && element != L".") {
      elements.push_back(Utf16ToUtf8(element));
    }
    start = end + 1;
  }
  if (elements.empty()) return false;
  std::string current = base;
  while (current.size() > 1 && current.back() == '/') current.pop_back();
  for (const std::string& element : elements) {
    std::string next = current + "/" + element;
    if (bvsys::GetPathKind(next) == bvsys::PathKind::kNone) {
      bool found = false;
      for (const std::string& entry : bvsys::ListFolder(current)) {
        if (bvsys::AsciiEqualNoCase(entry, element)) {
          // The spelling on disk replaces the requested one, so the next level is looked up under
          // the folder's real name.
          next = current + "/" + entry;
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    current = std::move(next);
  }
  // A path that ends at a folder fails too, with `resolved` still empty.
  if (bvsys::GetPathKind(current) != bvsys::PathKind::kFile) return false;
  resolved = std::move(current);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  CStdioFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return false;
  const uint64_t length = file.GetLength();
  bytes.resize(static_cast<size_t>(length));
  const size_t got = length ? file.Read(bytes.data(), bytes.size()) : 0;
  bytes.resize(got);
  return true;
}

}  // namespace bvcmp
