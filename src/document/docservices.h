// The document's small services that need no open project: the project's
// path variables and folder, the renaming rules for old names, the time
// stamps, the search for components that use a device pin or port, and
// text helpers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/text/expander.h"
#include "device/portref.h"

class BvCmpnt;

namespace bvdoc {

// ---- paths --------------------------------------------------------------------------------
// The folder of a document's path, without the trailing separator; empty
// for a path without a folder. The short form of a folder is its long form
// on this system.
std::wstring FolderOf(const std::wstring& path);
// Defines the path variables: "appdir" the program's folder, "target" and
// "shorttarget" empty, "srcdir" the project's folder with a trailing "/".
void AddPathVariables(BvExpanderStd& expander, const std::wstring& appDir, const std::wstring& projectDir);
// Trims blanks, tabs and both kinds of quotes from both ends.
std::wstring TrimPathText(const std::wstring& text);

// ---- renaming rules -------------------------------------------------------------------------
// Rules that rename stored names of old projects: in the order of the
// ranges, the first rule whose range holds the version and whose old text
// occurs replaces it (every occurrence) by its new text.
struct UpgradeList {
  std::wstring name;
  std::vector<std::pair<int32_t, int32_t>> ranges;  // {low, high}, both included
  std::vector<std::wstring> oldTexts;
  std::vector<std::wstring> newTexts;
  std::vector<std::wstring> notes;

  std::wstring Upgrade(int32_t version, const std::wstring& name) const;
};

// ---- time stamps ----------------------------------------------------------------------------
class TimeStamps {
 public:
  static constexpr int kCount = 5;
  void Set(int i, uint32_t tick);
  // 0 out of range.
  uint32_t Get(int i) const;
  // -1, 0 or 1 as stamp i is before, at or after stamp j; 0 when either is
  // out of range.
  int Compare(int i, int j) const;
  void Clear() { stamps_.fill(0); }

 private:
  std::array<uint32_t, kCount> stamps_{};
};

// ---- components by pin or port -------------------------------------------------------------------
// The property type ids the searches read.
inline constexpr uint32_t kAnalogueChannelType = 6;
inline constexpr uint32_t kPortTypes[] = {5, 4, 19};

// The values of a component's properties of the given types, in the order
// of its property tree.
std::vector<std::wstring> PropertyValuesOfTypes(const BvCmpnt& component, const uint32_t* types,
                                                size_t count);
// The next component below `root` (pre-order, whole components) whose
// analogue channel properties name `channel` (low 12 bits compared), or
// whose port properties hold `port`. Without `start` the search begins at
// the first component; with it, values of `start` after `startIndex` and
// every component after it count. `index` gets the matching value's
// position in its component's list.
BvCmpnt* FindComponentByChannel(BvCmpnt* root, uint32_t channel, int32_t& index, BvCmpnt* start,
                                int32_t startIndex);
BvCmpnt* FindComponentByPort(BvCmpnt* root, PortRef port, int32_t& index, BvCmpnt* start, int32_t startIndex);

// ---- text ----------------------------------------------------------------------------------
// Every character above 255 becomes '?'.
std::wstring ReplaceNonLatin1(const std::wstring& text);
// Each byte becomes one wide character.
std::wstring WidenAscii(const std::string& text);
// The system's text for the last error of the calling thread.
std::wstring LastErrorText();
// Frames a text as a C comment. Styles: 0 line comments, 1 a block
// comment; 2 and 3 the same between ruled banner lines.
std::wstring CommentBlock(const std::wstring& text, int style);

}  // namespace bvdoc
