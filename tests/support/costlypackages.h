// Small package files that are costly to refuse when the loader builds
// before it bounds: an option list of a million pairs, one of as many pairs
// as a package holds for a later version, a million names for
// one resource, a hundred thousand sections, an option list of megabytes, as
// many sections as a package may hold with the last one damaged, and
// deflate bombs that the loader would otherwise inflate whole. The tests
// check what refusing each costs in memory; the benchmarks time it.
#pragma once

#include <string>
#include <vector>

#include "archive/checksum.h"
#include "packwriter/packwriter.h"
#include "project/package/packageformat.h"

namespace costly {

struct Package {
  const char* what;
  std::string file;  // the package file's bytes
  int step;          // the loader step that refuses it
};

// A package file whose directory lists `count` sections, its table all
// zeros (refused at the directory step once `count` passes what a package
// holds).
inline std::string Sections(uint32_t count) {
  std::string payload = bvpack::BuildPayload("<d/>", "<v/>", "version:1", {});
  const uint32_t table = count * bvpkg::kEntrySize;
  payload.insert(bvpkg::kEntryTableAt, table, '\0');
  auto* p = reinterpret_cast<uint8_t*>(payload.data());
  bvpkg::StoreBE32(p + bvpkg::kDirectoryEndAt, bvpkg::kEntryTableAt + table);
  bvpkg::StoreBE32(
      p + bvpkg::kDirectoryCrcAt,
      BvCrc32(0, p + bvpkg::kDirectoryEndAt, bvpkg::kEntryTableAt + table - bvpkg::kDirectoryEndAt));
  bvpkg::StoreBE32(p, BvCrc32(0, p + 4, payload.size() - 4));
  return bvpack::WrapPayload(payload);
}

inline std::vector<Package> Packages() {
  std::vector<Package> packages;
  auto add = [&](const char* what, int step, const std::string& options,
                 const std::vector<std::string>& entries) {
    packages.push_back(
        {what, bvpack::WrapPayload(bvpack::BuildPayload("<d/>", "<v/>", options, entries)), step});
  };
  std::string text = "version:1";
  for (int i = 0; i < 1000000; ++i) text += ";a";
  add("a million option pairs", 5, text, {});

  text = "version:1;res1:";
  for (int i = 0; i < 1000000; ++i) text += "a|";
  add("a million names for one resource", 5, text, {"r"});

  add("an option list of megabytes", 5, "version:1;k:" + std::string(bvpkg::kMaxOptionListBytes, 'x'), {});

  packages.push_back({"a hundred thousand sections", Sections(100000), 2});

  // As many one-byte resources as a package holds, the last one damaged.
  text = "version:1";
  std::vector<std::string> entries(bvpkg::kMaxSections, "r");
  for (uint32_t i = 1; i <= bvpkg::kMaxSections; ++i) text += ";res" + std::to_string(i) + ":r";
  std::string payload = bvpack::BuildPayload("<d/>", "<v/>", text, entries);
  payload.back() = 's';
  bvpkg::StoreBE32(reinterpret_cast<uint8_t*>(payload.data()),
                   BvCrc32(0, payload.data() + 4, payload.size() - 4));
  packages.push_back({"every section a package holds, the last damaged", bvpack::WrapPayload(payload), 8});

  // Deflate bombs: a payload of zeros, whose directory ends before it
  // begins, and a package without entries whose option list, its last
  // section, runs to tens of megabytes.
  packages.push_back({"a payload of 64 MB of zeros", bvpack::WrapPayload(std::string(64u << 20, '\0')), 1});
  add("an option list of 64 MB", 5, "version:1;k:" + std::string(64u << 20, 'x'), {});

  // As many pairs as a package holds, each a few bytes, all read before the
  // version turns the package away.
  text = "version:999999999";
  for (uint32_t i = 1; i < bvpkg::kMaxOptionPairs; ++i) text += ";k" + std::to_string(i % 1000) + ":v";
  add("as many option pairs as a package holds, for a later version", 5, text, {});

  // As many pairs as a package holds, naming more components than it holds
  // sections.
  text = "version:1;comp99999:c";
  for (uint32_t i = 2; i < bvpkg::kMaxOptionPairs; ++i) text += ";k" + std::to_string(i % 1000) + ":v";
  add("as many option pairs as a package holds, naming too many components", 6, text, {"c"});
  return packages;
}

}  // namespace costly
