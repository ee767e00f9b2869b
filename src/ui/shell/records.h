// Two settings records with their archive forms: how code for one kind of
// target is built (CompilerSettings, with the lookups by platform), and
// where a saved view window was (ViewPlacement, read as a list from a
// project's "layout" section; the window placement is kept as 44 opaque
// bytes).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBvArchive;

namespace bvshell {

struct ToolCommand {
  std::wstring exe, params;
  bool operator==(const ToolCommand&) const = default;
};

struct CompilerSettings {
  std::wstring title, path;
  std::wstring platform;  // wildcard patterns separated by "|"
  std::wstring language;
  bool second = false;  // copied, never stored
  bool selected = false;
  ToolCommand compiler, linker, programmer;
  bool configureEnabled = false;
  ToolCommand configure;
  bool sourceViewerEnabled = false;
  ToolCommand sourceViewer;
  ToolCommand asmViewer;

  // Loads from (or stores into) the record's open element. Storing asks
  // "Critical error" first, as every store of a record read from projects.
  void Serialize(CBvArchive& archive);
  // The entry with the same title and platform (any case), or -1.
  int IndexIn(const std::vector<CompilerSettings>& list) const;
  bool operator==(const CompilerSettings&) const = default;
};

// The first selected entry serving `platform`, else the first serving it,
// else 0 (also for an empty platform).
int FindCompilerSettingsForPlatform(const std::vector<CompilerSettings>& list, const std::wstring& platform);
// A copy of the entry found; throws std::invalid_argument for an empty list.
CompilerSettings GetCompilerSettingsForPlatform(const std::vector<CompilerSettings>& list,
                                                const std::wstring& platform);

inline constexpr size_t kWindowPlacementSize = 44;

struct ViewPlacement {
  ViewPlacement();
  ~ViewPlacement();  // frees the rest of the list without recursing
  ViewPlacement(const ViewPlacement&) = delete;
  ViewPlacement& operator=(const ViewPlacement&) = delete;

  int32_t type = -1;
  std::wstring name;
  int32_t mode = 0;
  std::array<uint8_t, kWindowPlacementSize> placement{};  // length field 44 first
  int32_t zoom = 0;
  int32_t scrollX = 0;
  int32_t scrollY = 0;
  uint32_t flags = 0;
  std::unique_ptr<ViewPlacement> next;

  // Loads from (or stores into) an open "view" element. A stored placement
  // of another length leaves the record's own.
  void Serialize(CBvArchive& archive);
};

// Reads every "view" element of the open element into a list in document
// order; null when there is none.
std::unique_ptr<ViewPlacement> ReadViewPlacements(CBvArchive& archive);

}  // namespace bvshell
