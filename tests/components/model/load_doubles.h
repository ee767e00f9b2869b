// Doubles for loading components: a load host with package resources, a
// base folder and a tiny image format, and a helper that reads one
// "component" element through the class registry.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "components/model/cmpnt.h"
#include "components/model/loadhost.h"

namespace cmpnttest {

// Images for DecodeImage: "IMG", width and height as one byte each, then
// width x height pixels of four bytes (blue, green, red, alpha).
class LoadHostDouble : public bvcmp::LoadHost {
 public:
  LoadHostDouble() { bvcmp::InstallLoadHost(this); }
  ~LoadHostDouble() override { bvcmp::InstallLoadHost(nullptr); }
  LoadHostDouble(const LoadHostDouble&) = delete;
  LoadHostDouble& operator=(const LoadHostDouble&) = delete;

  bool PackageResource(const std::wstring& name, std::string& bytes) override {
    auto it = package.find(name);
    if (it == package.end()) return false;
    bytes = it->second;
    return true;
  }
  std::string BaseFolder() override { return base; }
  bool DecodeImage(const std::string& bytes, bvgfx::CImage& image) override {
    if (bytes.size() < 5 || bytes.compare(0, 3, "IMG") != 0) return false;
    const int w = static_cast<uint8_t>(bytes[3]);
    const int h = static_cast<uint8_t>(bytes[4]);
    if (bytes.size() != 5u + 4u * w * h || !image.Create(w, -h, 32)) return false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t at = 5 + 4 * (static_cast<size_t>(y) * w + x);
        uint32_t px = 0;
        for (int b = 3; b >= 0; --b) px = (px << 8) | static_cast<uint8_t>(bytes[at + b]);
        image.SetPixel32(x, y, px);
      }
    return true;
  }
  void AddLoadFailure(const std::wstring& guid, bool failed) override { failures.emplace_back(guid, failed); }

  std::map<std::wstring, std::string> package;
  std::string base;
  std::vector<std::pair<std::wstring, bool>> failures;
};

// Reads the first "component" element of the XML's top element.
inline std::unique_ptr<BvCmpnt> LoadComponent(const std::string& xml, bool strict = true) {
  CBvArchive archive;
  if (!strict) archive.SetNonStrict();
  if (!archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) return nullptr;
  std::unique_ptr<CBvArchiveObj> object(archive.LoadObject(L"component", "component"));
  auto* component = dynamic_cast<BvCmpnt*>(object.get());
  if (component) object.release();
  return std::unique_ptr<BvCmpnt>(component);
}

// The ten position attributes of an identity placement.
inline const char* kPlace =
    " x='0' y='0' z='0' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1' ";
// Empty required definition sections.
inline const char* kSections = "<properties/><values/><events/><apis/><variables/>";

}  // namespace cmpnttest
