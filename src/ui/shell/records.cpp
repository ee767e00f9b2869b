/*
 * Moves two kinds of settings records between memory and an archive, and picks the build-tool
 * record for a target platform. Each Serialize works in both directions: it tests IsLoading, reads
 * attributes with a default for absent ones and returns early, or else goes on to write the same
 * names. The platform lookup yields an index that the copying function checks against the list
 * before using it. View placements form a singly linked list in which each record owns the next,
 * built in document order and taken apart in a loop.
 */
#include "ui/shell/records.h"

#include <cstring>
#include <stdexcept>

#include "archive/archive.h"
#include "archive/bytebuffer.h"
#include "base/text/names.h"
#include "base/text/textutils.h"
#include "uiseam/appmessagebox.h"

namespace bvshell {
namespace {

bool SameNoCase(const std::wstring& a, const std::wstring& b) { return bvtext::SameName(a, b); }

// A null `enabled` marks a command that has no "enable" attribute, so nothing is read for it. The
// block object keeps the element open until the function returns, which makes the attributes come
// from that element and not from its parent.
void LoadCommand(CBvArchive& archive, const char* element, ToolCommand& command, bool* enabled) {
  CBvArchiveBlock block(archive, element);
  if (enabled) archive.Attribute("enable", "0") >> *enabled;
  archive.Attribute("exe", "") >> command.exe;
  archive.Attribute("params", "") >> command.params;
}

void StoreCommand(CBvArchive& archive, const char* element, const ToolCommand& command, const bool* enabled) {
  CBvArchiveBlock block(archive, element);
  if (enabled) archive.WriteAttribute("enable", *enabled);
  archive.WriteAttribute("exe", command.exe);
  archive.WriteAttribute("params", command.params);
}

}  // namespace

void CompilerSettings::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    archive.Attribute("title", "") >> title;
    archive.Attribute("platform", "") >> platform;
    archive.Attribute("language", "") >> language;
    archive.Attribute("path", "") >> path;
    archive.Attribute("selected", "0") >> selected;
    // A missing "compiler", "linker" or "programmer" element leaves the command as it was in the
    // record, unlike "configure" below, which is reset when absent.
    if (archive.HasBlock("compiler")) LoadCommand(archive, "compiler", compiler, nullptr);
    if (archive.HasBlock("linker")) LoadCommand(archive, "linker", linker, nullptr);
    if (archive.HasBlock("programmer")) LoadCommand(archive, "programmer", programmer, nullptr);
    if (archive.HasBlock("configure")) {
      LoadCommand(archive, "configure", configure, &configureEnabled);
    } else {
      // Clears what an earlier load into the same record may have left, so an absent element means
      // disabled with empty texts.
      configureEnabled = false;
      configure = {};
    }
    // Without a "viewer" element both viewer commands keep their values. With one, a missing
    // "source" is reset while a missing "asm" is left alone.
    if (archive.HasBlock("viewer")) {
      CBvArchiveBlock viewer(archive, "viewer");
      if (archive.HasBlock("source")) {
        LoadCommand(archive, "source", sourceViewer, &sourceViewerEnabled);
      } else {
        sourceViewerEnabled = false;
        sourceViewer = {};
      }
      if (archive.HasBlock("asm")) LoadCommand(archive, "asm", asmViewer, nullptr);
    }
    return;
  }
  AppMessageBox(L"Critical error", MB_OK);
  archive.WriteAttribute("title", title);
  archive.WriteAttribute("platform", platform);
  archive.WriteAttribute("language", language);
  archive.WriteAttribute("path", path);
  // Written only when true; loading takes "0" for a missing attribute, so false survives the round
  // trip.
  if (selected) archive.WriteAttribute("selected", true);
  StoreCommand(archive, "compiler", compiler, nullptr);
  StoreCommand(archive, "linker", linker, nullptr);
  StoreCommand(archive, "programmer", programmer, nullptr);
  StoreCommand(archive, "configure", configure, &configureEnabled);
  // Stays open to the end of the function, so "source" and "asm" are nested inside "viewer", where
  // loading looks for them.
  CBvArchiveBlock viewer(archive, "viewer");
  StoreCommand(archive, "source", sourceViewer, &sourceViewerEnabled);
  StoreCommand(archive, "asm", asmViewer, nullptr);
}

// Platforms are compared here as whole texts, not as patterns: an entry for "A|B" is not found by
// a record whose platform is just "A".
int CompilerSettings::IndexIn(const std::vector<CompilerSettings>& list) const {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameNoCase(list[i].title, title) && SameNoCase(list[i].platform, platform)) return static_cast<int>(i);
  return -1;
}

int FindCompilerSettingsForPlatform(const std::vector<CompilerSettings>& list, const std::wstring& platform) {
  if (platform.empty()) return 0;
  // Remembers the earliest match while the loop goes on looking for a selected one. If entries 1
  // and 3 serve the platform, the result is 3 when only 3 is selected and 1 when neither is.
  int first = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!IsInBarList(list[i].platform, platform)) continue;
    if (list[i].selected) return static_cast<int>(i);
    if (first < 0) first = static_cast<int>(i);
  }
  return first < 0 ? 0 : first;
}

CompilerSettings GetCompilerSettingsForPlatform(const std::vector<CompilerSettings>& list,
                                                const std::wstring& platform) {
  const int index = FindCompilerSettingsForPlatform(list, platform);
  // The lookup answers 0 even for an empty list, so this size check is what stops an access past
  // the end.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) throw std::invalid_argument("no build-tool settings");
  return list[static_cast<size_t>(index)];
}

// ---- ViewPlacement -------------------------------------------------------------------------------

ViewPlacement::ViewPlacement() { placement[0] = static_cast<uint8_t>(kWindowPlacementSize); }

ViewPlacement::~ViewPlacement() {
  // Each pass takes a node's successor out before the node is freed, so a node dies with an empty
  // `next`. Left to the default, every node would destroy the next from inside its own destructor,
  // and a long list would use stack in proportion to its length.
  std::unique_ptr<ViewPlacement> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

void ViewPlacement::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    archive.Attribute("type", "-1") >> type;
    archive.Attribute("name", "") >> name;
    archive.Attribute("mode", "0") >> mode;
    BvByteBuffer bytes;
    if (archive.HasAttribute("placement")) archive.Attribute("placement") >> bytes;
    // The copy always writes 44 bytes, so only a value of exactly that size is accepted. A missing
    // attribute leaves `bytes` empty and fails the same test.
    if (bytes.Size() == placement.size()) std::memcpy(placement.data(), bytes.Data(), placement.size());
    archive.Attribute("zoom", "0") >> zoom;
    archive.Attribute("scrollx", "0") >> scrollX;
    archive.Attribute("scrolly", "0") >> scrollY;
    archive.Attribute("flags", "0") >> flags;
    return;
  }
  AppMessageBox(L"Critical error", MB_OK);
  archive.WriteAttribute("type", static_cast<int>(type));
  archive.WriteAttribute("name", name);
  archive.WriteAttribute("mode", static_cast<int>(mode));
  archive.WriteBinaryAttribute("placement", placement.data(), placement.size());
  archive.WriteAttribute("zoom", static_cast<int>(zoom));
  archive.WriteAttribute("scrollx", static_cast<int>(scrollX));
  archive.WriteAttribute("scrolly", static_cast<int>(scrollY));
  archive.WriteAttribute("flags", static_cast<unsigned>(flags));
}

std::unique_ptr<ViewPlacement> ReadViewPlacements(CBvArchive& archive) {
  std::unique_ptr<ViewPlacement> first;
  // Points at the link to fill next: first the head, then the `next` of the newest node. Appending
  // thus needs no special case for the first element and no walk along the list.
  std::unique_ptr<ViewPlacement>* tail = &first;
  while (archive.HasBlock("view")) {
    CBvArchiveBlock block(archive, "view");
    *tail = std::make_unique<ViewPlacement>();
    (*tail)->Serialize(archive);
    tail = &(*tail)->next;
  }
  return first;
}

}  // namespace bvshell
