/*
 * Turns the name a macro gives into a path and decides whether a call may use it. ResolveFileName
 * works on the text; AllowedPath then converts the result with PlatformPath and has CheckPath
 * resolve links and compare it with the project and data folders. A refusal leaves AllowedPath as
 * PathRefused, which RefusedResult answers with the call's failure value. Folders and the
 * read-outside setting are asked of the installed space again on each check.
 */
#include "api/filespace.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "api/call.h"
#include "api/tree.h"
#include "base/text/convert.h"
#include "components/manager/cmpntman.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "platform/sys/rawfile.h"

namespace bvapi {
namespace {

class NoSpace final : public FileSpace {
 public:
  std::string ProjectFolder() const override { return {}; }
  std::string DataFolder() const override { return {}; }
};

using bvsys::RealPath;

// `path` is `root` or below it (both real).
bool Below(const std::string& path, const std::string& root) {
  // An empty root must match nothing, since every path starts with an empty text.
  if (root.empty() || path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  // A matching prefix is not enough: "/a/bc" starts with "/a/b" but lies beside it, so the match
  // must end at a separator.
  return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

// The real form of a full path that may not exist yet: the longest part of
// it that exists, resolved, and the rest (which holds no link: it does not
// exist) appended. Empty when it cannot be had.
std::string RealOfFull(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  std::vector<std::string> parts;
  size_t start = 1;
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  // The part that does not exist is appended as plain text, so a ".." in it would pass the prefix
  // test in Below and still lead out of the root.
  for (const std::string& p : parts)
    if (p == "." || p == "..") return {};
  // The test lowers keep first, so the passes run from all parts down to none, which is "/". With
  // only "/p" on disk, "/p/new/a.txt" fails at 3 and 2 parts, resolves at 1, and gets "/new/a.txt"
  // appended.
  for (size_t keep = parts.size() + 1; keep-- > 0;) {
    std::string head;
    for (size_t i = 0; i < keep; ++i) head += "/" + parts[i];
    std::string real = RealPath(head.empty() ? "/" : head);
    if (real.empty()) {
      // A name that exists only as a dangling link is not followed.
      if (!head.empty() && bvsys::EntryExists(head)) return {};
      continue;
    }
    for (size_t i = keep; i < parts.size(); ++i) real += (real == "/" ? "" : "/") + parts[i];
    return real;
  }
  return {};
}

}  // namespace

FileSpace& NoFileSpace() {
  static NoSpace none;
  return none;
}

FileSpaceServices& GetFileSpaceServices() {
  static FileSpaceServices services;
  return services;
}

std::wstring ResolveFileName(const std::wstring& name, const BvCmpnt* component, bool makeRelative,
                             bool useHandle) {
  FileSpace& space = Files();
  std::wstring base = Utf8ToUtf16(space.ProjectFolder());
  return BvCmpntMan::MakeFileRef(component, base, space.Expand(name), makeRelative, useHandle);
}

bool IsComponentReference(const std::wstring& resolved) {
  return bvcmp::ParseHandlePrefix(nullptr, resolved).length != 0;
}

std::string PlatformPath(const std::wstring& resolved) {
  std::wstring text = resolved;
  std::replace(text.begin(), text.end(), L'\\', L'/');
  return Utf16ToUtf8(text);
}

bool CheckPath(const std::string& path, FileAccess access, std::string& allowed) {
  allowed.clear();
  const std::string real = RealOfFull(path);
  if (real.empty()) return false;
  FileSpace& space = Files();
  const std::string project = space.ProjectFolder();
  const std::string data = space.DataFolder();
  for (const std::string* root : {&project, &data}) {
    if (root->empty()) continue;
    // The root is resolved too, because the path already is: a project folder reached through a
    // link would otherwise never match.
    const std::string realRoot = RealPath(*root);
    if (Below(real, realRoot)) {
      // The caller gets the resolved form, so it opens the path that was checked and not the
      // spelling the macro gave.
      allowed = real;
      return true;
    }
  }
  if (access != FileAccess::Write && space.ReadOutside()) {
    allowed = real;
    return true;
  }
  return false;
}

BVE_Var& RefusedResult(const Call& call) {
  const uint32_t type = call.Node().GetResultType();
  switch (type) {
    case bve::kTypeVoid: return call.ReturnVoid();
    case bve::kTypeString: return call.ReturnText(std::string());
    case bve::kTypeBool: return call.ReturnBool(false);
    case bve::kTypeHandle: return call.ReturnHandle(0);
    case bve::kTypeU8: return call.ReturnU8(0);
    case bve::kTypeFloat: return call.ReturnFloat(0);
    default: return call.ReturnU32(0);
  }
}

std::string AllowedPath(const std::wstring& resolved, FileAccess access) {
  std::string allowed;
  if (!CheckPath(PlatformPath(resolved), access, allowed))
    throw PathRefused{resolved};
  return allowed;
}

}  // namespace bvapi
