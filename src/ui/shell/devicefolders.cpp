/*
 * Collects device files from two directory levels: Scan rebuilds families_ from the folders below
 * the root, and Get searches that list by the same NameKey form that Scan stored. Get returns a
 * reference into the object, so it should not be kept across another Scan.
 */
#include "ui/shell/devicefolders.h"

#include <algorithm>

#include "base/text/convert.h"
#include "base/text/names.h"
#include "platform/sys/folders.h"

namespace bvshell {
namespace {

// Family names are names of the program's things: one key per name.
std::wstring Upper(const std::wstring& text) { return bvtext::NameKey(text); }

bool EndsWithQvdx(const std::wstring& name) {
  return name.size() >= 5 && Upper(name.substr(name.size() - 5)) == L".QVDX";
}

}  // namespace

void DeviceFolders::Scan(const std::string& root) {
  families_.clear();
  if (root.empty() || root.find_first_not_of('/') == std::string::npos) return;
  for (const std::string& name : bvsys::ListFolder(root)) {
    const std::string folder = root + "/" + name;
    if (bvsys::GetPathKind(folder) != bvsys::PathKind::kFolder) continue;
    const std::wstring wide = Utf8ToUtf16(name);
    if (wide.empty() || wide.find(L'.') != std::wstring::npos || Upper(wide) != L"SCADA") continue;
    const std::wstring key = Upper(wide);
    auto family = std::find_if(families_.begin(), families_.end(), [&](const QVDLocs& f) { return f.family == key; });
    // Where the file system tells letter case apart, "SCADA" and "Scada" can both exist; their
    // files then share one record.
    if (family == families_.end()) family = families_.insert(families_.end(), QVDLocs{key, {}});
    for (const std::string& file : bvsys::ListFolder(folder)) {
      const std::wstring wfile = Utf8ToUtf16(file);
      if (!EndsWithQvdx(wfile) || bvsys::GetPathKind(folder + "/" + file) != bvsys::PathKind::kFile) continue;
      // Cuts the five characters of the extension: "pump.qvdx" has 9, so the device is "pump".
      family->entries.push_back({wfile, wide, wfile.substr(0, wfile.size() - 5)});
    }
  }
  // A family folder without such files leaves no record, so Get answers with empty_ for it.
  std::erase_if(families_, [](const QVDLocs& f) { return f.entries.empty(); });
}

const QVDLocs& DeviceFolders::Get(const std::wstring& family) const {
  const std::wstring key = Upper(family);
  for (const QVDLocs& f : families_)
    if (f.family == key) return f;
  return empty_;
}

}  // namespace bvshell
