// RegisterApiTree: the tree of calltable.cpp made into nodes, once.
#include <string>
#include <string_view>
#include <vector>

#include "api/internal/calltable.h"
#include "api/tree.h"
#include "base/text/convert.h"

namespace bvapi {
namespace {

// The six "|"-separated fields of a parameter text.
BvQuorvantApi::ApiParam ParseParam(std::wstring_view text) {
  std::wstring_view fields[6];
  for (size_t k = 0; k < 6; ++k) {
    // The sixth field takes all that is left, so a description may itself contain bars. A short
    // text leaves its later fields empty: "Pos|h" gives name "Pos", type "h", no default and
    // neither flag.
    const size_t bar = k < 5 ? text.find(L'|') : std::wstring_view::npos;
    fields[k] = text.substr(0, bar);
    // Without the test, npos + 1 would wrap to 0 and the next field would start again at the
    // text's beginning.
    text = bar == std::wstring_view::npos ? std::wstring_view() : text.substr(bar + 1);
  }
  BvQuorvantApi::ApiParam param;
  param.type = table::TypeOfText(Utf16ToUtf8(fields[1]).c_str());
  param.name = std::wstring(fields[0]);
  param.defaultText = std::wstring(fields[2]);
  param.byRef = fields[3].find(L'r') != std::wstring_view::npos;
  param.input = fields[3].find(L'i') != std::wstring_view::npos;
  param.constants = std::wstring(fields[4]);
  param.description = std::wstring(fields[5]);
  return param;
}

void AddCalls(BvQuorvantApiDir& dir, const table::DirRow& row) {
  for (const table::ConstRow& c : row.constants) dir.AddConst(c.name, c.value, c.description);
  for (const table::CallRow& call : row.calls) {
    std::vector<BvQuorvantApi::ApiParam> params;
    params.reserve(call.params.size());
    for (const wchar_t* p : call.params) params.push_back(ParseParam(p));
    // The class name is the key that performs are registered under: prefix "Api_TextLabel_" and a
    // null suffix make call "Create" into "Api_TextLabel_Create".
    std::string className = std::string(row.classPrefix) + (call.classSuffix ? std::string(call.classSuffix)
                                                                             : Utf16ToUtf8(call.name));
    auto* leaf = new BvQuorvantApiLeaf(&dir, call.name, call.description, std::move(className),
                                       table::TypeOfText(call.result), std::move(params));
    leaf->SetHidden(row.hidden);
  }
}

}  // namespace

// Builds the whole tree below `root`, which must be empty.
void RegisterApiTree(BvQuorvantApiRoot& root) {
  size_t count = 0;
  const table::DirRow* rows = table::Directories(count);
  for (size_t k = 0; k < count; ++k) {
    const table::DirRow& row = rows[k];
    // Null means the directory has yet to be made. Its parent is looked up the same way, so a
    // parent's row must come before its children's.
    auto* dir = dynamic_cast<BvQuorvantApiDir*>(BvQuorvantApi::FindByPath(&root, row.path));
    if (!dir) {
      const std::wstring_view path = row.path;
      // "A.B.C" becomes "C" under "A.B"; a path without a dot goes directly under the root.
      const size_t dot = path.rfind(L'.');
      BvQuorvantApi* parent =
          dot == std::wstring_view::npos ? &root : BvQuorvantApi::FindByPath(&root, path.substr(0, dot));
      const std::wstring name(dot == std::wstring_view::npos ? path : path.substr(dot + 1));
      dir = new BvQuorvantApiDir(parent, name.c_str(), row.description);
    }
    // Only ever set: a later row that isn't hidden leaves the directory hidden, though its own
    // calls are listed as not hidden.
    if (dir && row.hidden) dir->SetHidden(true);
    if (dir) AddCalls(*dir, row);
  }
}

}  // namespace bvapi

BvQuorvantApiRoot& BvQuorvantApiRoot::Get() {
  // Built on first use, on whichever thread asks first (the start-up wiring
  // asks before other threads run); destroyed at static destruction.
  struct Built {
    // The root member is constructed before this body runs, so registration gets an empty tree.
    Built() { bvapi::RegisterApiTree(root); }
    BvQuorvantApiRoot root;
  };
  // Threads that arrive during construction wait for it. Registration works on the root it is
  // passed, since calling Get from there would re-enter this initialisation.
  static Built built;
  return built.root;
}
