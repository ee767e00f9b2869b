// The directory "Component.Property": the values, filters and list items of
// any component's properties, and whether the properties pane shows them
// and lets them be edited.
//
// Every text a script passes or gets (names, values, filters, keys, items)
// is UTF-8. Value writes go through the component's setters, which carry a
// "::" name down to the parts and up to the ancestors, post "Components"
// "Property" on a change and a redraw always.
#include <utility>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/internal/callargs.h"
#include "api/perform.h"
#include "base/text/convert.h"
#include "base/text/literals.h"
#include "components/model/cmpnt.h"
#include "components/model/members.h"
#include "components/model/treewalk.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

using Leaf = BvQuorvantApiLeaf;

// The type id of a list whose keys are numbers.
constexpr uint32_t kNumericList = 16;

// The stored text of the value `name` names, or null for none.
const std::string* StoredText(const BvCmpnt* c, std::string_view name) {
  const BvCmpntValue* value = c->FindPropertyValueUtf8(name);
  return value ? &value->data : nullptr;
}

void WriteValue(BvCmpnt* c, std::wstring_view name, const std::string& value) {
  c->SetPropertyTextA(name, bvcmp::kAttrProperty, value, true);
}

// ---- values ---------------------------------------------------------------------------------

BVE_Var& GetValue(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  const BvCmpnt* c = args.Cmpnt(0);
  if (!c) return ResultText(result, {});
  const std::string_view name = args.TextView(1);
  TreeHold hold(c);
  const std::string* text = StoredText(c, name);
  return text ? ResultText(result, *text) : ResultText(result, {});
}

BVE_Var& SetValue(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  if (BvCmpnt* c = args.Cmpnt(0)) WriteValue(c, WideText(args.TextView(1)), args.Text(2));
  return ResultVoid(result);
}

BVE_Var& CopyValue(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  const BvCmpnt* source = args.Cmpnt(0);
  if (!source) return ResultText(result, {});
  const std::string_view name = args.TextView(2);
  std::string text;
  {
    TreeHold hold(source);
    if (const std::string* stored = StoredText(source, name)) text = *stored;
  }
  if (BvCmpnt* dest = args.Cmpnt(1)) WriteValue(dest, WideText(name), text);
  return ResultText(result, text);
}

BVE_Var& CopyChildValues(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  BvCmpnt* source = args.Cmpnt(0);
  BvCmpnt* dest = args.Cmpnt(1);
  if (!source || !dest) return ResultVoid(result);
  const std::string_view name = args.TextView(2);
  // The definitions are walked and written under the lock, which the
  // setters re-enter.
  TreeHold hold(source);
  const BvCmpntProperty* root = name.empty() ? &std::as_const(*source).PropertyRoot() : source->FindProperty(WideText(name));
  if (!root) return ResultVoid(result);
  for (const BvCmpntProperty* p = root->NextInTree(root); p; p = p->NextInTree(root)) {
    if (!p->isProperty) continue;
    WriteValue(dest, p->target, source->GetStoredValueText(Utf16ToUtf8(p->target)));
  }
  return ResultVoid(result);
}

BVE_Var& SetChildValues(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  BvCmpnt* parent = args.Cmpnt(0);
  if (!parent) return ResultVoid(result);
  const WideText name(args.TextView(1));
  const std::string value = args.Text(2);
  TreeHold hold(parent);
  // Whole components are written but not entered; the parent itself is not
  // written.
  for (BvCmpnt* n = parent->FirstChild(); n; n = bvcmp::NextBelow(n, parent, !n->IsComponent()))
    WriteValue(n, name, value);
  return ResultVoid(result);
}

BVE_Var& SetColor(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  if (BvCmpnt* c = args.Cmpnt(0)) {
    const uint32_t colour = uint32_t(args.Unsigned(1) & 0xFF) | uint32_t(args.Unsigned(2) & 0xFF) << 8 |
                            uint32_t(args.Unsigned(3) & 0xFF) << 16;
    c->SetPropertyUInt(L"color", bvcmp::kAttrProperty, colour);
  }
  return ResultVoid(result);
}

// ---- filters --------------------------------------------------------------------------------

// The filter of a component's property, read under the tree lock; nothing
// when there is no component or no such property.
std::optional<std::wstring> FilterOf(const BvCmpnt* c, std::wstring_view name) {
  if (!c) return std::nullopt;
  TreeHold hold(c);
  const BvCmpntProperty* definition = c->FindProperty(name);
  if (!definition) return std::nullopt;
  return definition->filter;
}

BVE_Var& GetFilter(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  const BvCmpnt* c = args.Cmpnt(0);
  if (!c) return ResultText(result, {});
  const WideText name(args.TextView(1));
  // Read in place under the lock: no copy of the filter in between.
  TreeHold hold(c);
  const BvCmpntProperty* definition = c->FindProperty(name);
  return ResultText(result, definition ? Utf16ToUtf8(definition->filter) : std::string());
}

BVE_Var& SetFilter(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  if (BvCmpnt* c = args.Cmpnt(0))
    c->SetPropertyFilter(WideText(args.TextView(1)), WideText(args.TextView(2)));
  return ResultVoid(result);
}

BVE_Var& CopyFilter(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  const BvCmpnt* source = args.Cmpnt(0);
  if (!source) return ResultText(result, {});
  const WideText name(args.TextView(2));
  // The copy is one step under the tree lock (it is re-entrant).
  TreeHold hold(source);
  const std::optional<std::wstring> filter = FilterOf(source, name);
  if (!filter) return ResultText(result, {});
  if (BvCmpnt* dest = args.Cmpnt(1)) dest->SetPropertyFilter(name, *filter);
  return ResultText(result, Utf16ToUtf8(*filter));
}

// ---- list items -----------------------------------------------------------------------------

BVE_Var& GetListIndex(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  const BvCmpnt* c = args.Cmpnt(0);
  if (!c) return ResultText(result, {});
  const WideText name(args.TextView(1));
  const uint32_t line = uint32_t(args.Unsigned(2));
  TreeHold hold(c);
  const BvCmpntProperty* list = c->FindProperty(name);
  if (!list || line == 0xFFFFFFFFu) return ResultText(result, {});
  std::vector<std::wstring> keys;
  list->GetListKeys(keys);
  if (line >= keys.size()) return ResultText(result, {});
  if (list->typeId != kNumericList) return ResultText(result, Utf16ToUtf8(keys[line]));
  std::wstring digits = keys[line];
  digits.erase(0, digits.find_first_not_of(L'0') == std::wstring::npos ? digits.size()
                                                                         : digits.find_first_not_of(L'0'));
  int32_t number = 0;
  if (!ParseIntegerText(digits.c_str(), number)) number = 0;
  return ResultText(result, std::to_string(number));
}

BVE_Var& GetListItem(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  const BvCmpnt* c = args.Cmpnt(0);
  if (!c) return ResultText(result, {});
  const WideText name(args.TextView(1));
  const WideText key(args.TextView(2));
  TreeHold hold(c);
  const BvCmpntProperty* list = c->FindProperty(name);
  const int line = list ? list->FindListIndex(key.CStr()) : -1;
  if (line < 0) return ResultText(result, {});
  std::vector<std::wstring> items;
  list->GetListItems(items);
  return ResultText(result, size_t(line) < items.size() ? Utf16ToUtf8(items[size_t(line)]) : std::string());
}

// Replaces the item of the key's line, or with `append` adds a line for a
// key not found. False when nothing names the list, or, without `append`,
// no line has the key.
//
// An appended line takes the key as the script gives it, laid out by the
// rebuild (a number's digits, or a text right-aligned in three characters),
// also when it is longer than a key's three characters: the line then reads
// back with the key's first three characters and the rest in front of its
// item. Only line breaks are taken out of the key of a text list, as they
// are out of the item: they would split the line and shift every line after
// it (a numeric list's rebuild writes digits only).
bool EditList(BvCmpnt* c, std::wstring_view name, const WideText& key, std::string_view value, bool append) {
  TreeHold hold(c);
  const BvCmpntProperty* list = c->FindProperty(name);
  if (!list) return false;
  const int line = list->FindListIndex(key.CStr());
  if (line < 0 && !append) return false;
  std::vector<std::wstring> keys, items;
  list->GetListKeys(keys);
  list->GetListItems(items);
  if (line >= 0) {
    items[size_t(line)] = WideText(value).View();
  } else {
    std::wstring newKey(key.View());
    if (list->typeId != kNumericList) {
      std::erase(newKey, L'\n');
      std::erase(newKey, L'\r');
    }
    keys.push_back(std::move(newKey));
    items.emplace_back(WideText(value).View());
  }
  std::wstring text;
  BvCmpntProperty::ComposeListText(text, keys, items, list->typeId == kNumericList);
  c->SetPropertyFilter(name, text);
  return true;
}

template <bool kAppend>
BVE_Var& EditListItem(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  BvCmpnt* c = args.Cmpnt(0);
  return ResultBool(result, c && EditList(c, WideText(args.TextView(1)), WideText(args.TextView(2)),
                                          args.TextView(3), kAppend));
}

// ---- shown and editable ---------------------------------------------------------------------

BVE_Var& SetShown(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  if (BvCmpnt* c = args.Cmpnt(0)) c->SetPropertyVisible(WideText(args.TextView(1)), args.Bool(2));
  return ResultVoid(result);
}

BVE_Var& SetEditable(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  if (BvCmpnt* c = args.Cmpnt(0)) c->SetPropertyWritable(WideText(args.TextView(1)), args.Bool(2));
  return ResultVoid(result);
}

// True when the definition exists and its byte is clear.
template <uint8_t BvCmpntProperty::*Flag>
BVE_Var& GetOpen(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  const BvCmpnt* c = args.Cmpnt(0);
  if (!c) return ResultBool(result, false);
  const WideText name(args.TextView(1));
  TreeHold hold(c);
  const BvCmpntProperty* definition = c->FindProperty(name);
  return ResultBool(result, definition && definition->*Flag == 0);
}

const PerformRegistrar kCalls{
    {"Api_Property_GetValue", &GetValue},
    {"Api_Property_SetValue", &SetValue},
    {"Api_Property_CopyValue", &CopyValue},
    {"Api_Property_CopyChildValues", &CopyChildValues},
    {"Api_Property_GetFilter", &GetFilter},
    {"Api_Property_SetFilter", &SetFilter},
    {"Api_Property_CopyFilter", &CopyFilter},
    {"Api_Property_GetListIndex", &GetListIndex},
    {"Api_Property_GetListItem", &GetListItem},
    {"Api_Property_SetListItem", &EditListItem<false>},
    {"Api_Property_AddListItem", &EditListItem<true>},
    {"Api_Property_SetChildValues", &SetChildValues},
    {"Api_Property_SetCol", &SetColor},
    {"Api_Property_SetVisible", &SetShown},
    {"Api_Property_SetWritable", &SetEditable},
    {"Api_Property_GetVisible", &GetOpen<&BvCmpntProperty::hidden>},
    {"Api_Property_GetWritable", &GetOpen<&BvCmpntProperty::locked>},
};

}  // namespace
}  // namespace bvapi
