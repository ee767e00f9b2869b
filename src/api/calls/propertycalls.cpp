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

#include "api/call.h"
#include "api/perform.h"
#include "base/text/convert.h"
#include "base/text/literals.h"
#include "components/model/cmpnt.h"
#include "components/model/members.h"
#include "components/model/treewalk.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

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

BVE_Var& GetValue(const Call& call) {
  const BvCmpnt* c = call.Cmpnt(0);
  if (!c) return call.ReturnText({});
  const std::string_view name = call.TextView(1);
  TreeHold hold(c);
  const std::string* text = StoredText(c, name);
  return text ? call.ReturnText(*text) : call.ReturnText({});
}

BVE_Var& SetValue(const Call& call) {
  if (BvCmpnt* c = call.Cmpnt(0)) WriteValue(c, WideText(call.TextView(1)), call.Text(2));
  return call.ReturnVoid();
}

BVE_Var& CopyValue(const Call& call) {
  const BvCmpnt* source = call.Cmpnt(0);
  if (!source) return call.ReturnText({});
  const std::string_view name = call.TextView(2);
  std::string text;
  {
    TreeHold hold(source);
    if (const std::string* stored = StoredText(source, name)) text = *stored;
  }
  if (BvCmpnt* dest = call.Cmpnt(1)) WriteValue(dest, WideText(name), text);
  return call.ReturnText(text);
}

BVE_Var& CopyChildValues(const Call& call) {
  BvCmpnt* source = call.Cmpnt(0);
  BvCmpnt* dest = call.Cmpnt(1);
  if (!source || !dest) return call.ReturnVoid();
  const std::string_view name = call.TextView(2);
  // The definitions are walked and written under the lock, which the
  // setters re-enter.
  TreeHold hold(source);
  const BvCmpntProperty* root = name.empty() ? &std::as_const(*source).PropertyRoot() : source->FindProperty(WideText(name));
  if (!root) return call.ReturnVoid();
  for (const BvCmpntProperty* p = root->NextInTree(root); p; p = p->NextInTree(root)) {
    if (!p->isProperty) continue;
    WriteValue(dest, p->target, source->GetStoredValueText(Utf16ToUtf8(p->target)));
  }
  return call.ReturnVoid();
}

BVE_Var& SetChildValues(const Call& call) {
  BvCmpnt* parent = call.Cmpnt(0);
  if (!parent) return call.ReturnVoid();
  const WideText name(call.TextView(1));
  const std::string value = call.Text(2);
  TreeHold hold(parent);
  // Whole components are written but not entered; the parent itself is not
  // written.
  for (BvCmpnt* n = parent->FirstChild(); n; n = bvcmp::NextBelow(n, parent, !n->IsComponent()))
    WriteValue(n, name, value);
  return call.ReturnVoid();
}

BVE_Var& SetColor(const Call& call) {
  if (BvCmpnt* c = call.Cmpnt(0)) {
    const uint32_t colour = uint32_t(call.Unsigned(1) & 0xFF) | uint32_t(call.Unsigned(2) & 0xFF) << 8 |
                            uint32_t(call.Unsigned(3) & 0xFF) << 16;
    c->SetPropertyUInt(L"color", bvcmp::kAttrProperty, colour);
  }
  return call.ReturnVoid();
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

BVE_Var& GetFilter(const Call& call) {
  const BvCmpnt* c = call.Cmpnt(0);
  if (!c) return call.ReturnText({});
  const WideText name(call.TextView(1));
  // Read in place under the lock: no copy of the filter in between.
  TreeHold hold(c);
  const BvCmpntProperty* definition = c->FindProperty(name);
  return call.ReturnText(definition ? Utf16ToUtf8(definition->filter) : std::string());
}

BVE_Var& SetFilter(const Call& call) {
  if (BvCmpnt* c = call.Cmpnt(0))
    c->SetPropertyFilter(WideText(call.TextView(1)), WideText(call.TextView(2)));
  return call.ReturnVoid();
}

BVE_Var& CopyFilter(const Call& call) {
  const BvCmpnt* source = call.Cmpnt(0);
  if (!source) return call.ReturnText({});
  const WideText name(call.TextView(2));
  // The copy is one step under the tree lock (it is re-entrant).
  TreeHold hold(source);
  const std::optional<std::wstring> filter = FilterOf(source, name);
  if (!filter) return call.ReturnText({});
  if (BvCmpnt* dest = call.Cmpnt(1)) dest->SetPropertyFilter(name, *filter);
  return call.ReturnText(Utf16ToUtf8(*filter));
}

// ---- list items -----------------------------------------------------------------------------

BVE_Var& GetListIndex(const Call& call) {
  const BvCmpnt* c = call.Cmpnt(0);
  if (!c) return call.ReturnText({});
  const WideText name(call.TextView(1));
  const uint32_t line = uint32_t(call.Unsigned(2));
  TreeHold hold(c);
  const BvCmpntProperty* list = c->FindProperty(name);
  if (!list || line == 0xFFFFFFFFu) return call.ReturnText({});
  std::vector<std::wstring> keys;
  list->GetListKeys(keys);
  if (line >= keys.size()) return call.ReturnText({});
  if (list->typeId != kNumericList) return call.ReturnText(Utf16ToUtf8(keys[line]));
  std::wstring digits = keys[line];
  digits.erase(0, digits.find_first_not_of(L'0') == std::wstring::npos ? digits.size()
                                                                         : digits.find_first_not_of(L'0'));
  int32_t number = 0;
  if (!ParseIntegerText(digits.c_str(), number)) number = 0;
  return call.ReturnText(std::to_string(number));
}

BVE_Var& GetListItem(const Call& call) {
  const BvCmpnt* c = call.Cmpnt(0);
  if (!c) return call.ReturnText({});
  const WideText name(call.TextView(1));
  const WideText key(call.TextView(2));
  TreeHold hold(c);
  const BvCmpntProperty* list = c->FindProperty(name);
  const int line = list ? list->FindListIndex(key.CStr()) : -1;
  if (line < 0) return call.ReturnText({});
  std::vector<std::wstring> items;
  list->GetListItems(items);
  return call.ReturnText(size_t(line) < items.size() ? Utf16ToUtf8(items[size_t(line)]) : std::string());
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
BVE_Var& EditListItem(const Call& call) {
  BvCmpnt* c = call.Cmpnt(0);
  return call.ReturnBool(c && EditList(c, WideText(call.TextView(1)), WideText(call.TextView(2)),
                                          call.TextView(3), kAppend));
}

// ---- shown and editable ---------------------------------------------------------------------

BVE_Var& SetShown(const Call& call) {
  if (BvCmpnt* c = call.Cmpnt(0)) c->SetPropertyVisible(WideText(call.TextView(1)), call.Bool(2));
  return call.ReturnVoid();
}

BVE_Var& SetEditable(const Call& call) {
  if (BvCmpnt* c = call.Cmpnt(0)) c->SetPropertyWritable(WideText(call.TextView(1)), call.Bool(2));
  return call.ReturnVoid();
}

// True when the definition exists and its byte is clear.
template <uint8_t BvCmpntProperty::*Flag>
BVE_Var& GetOpen(const Call& call) {
  const BvCmpnt* c = call.Cmpnt(0);
  if (!c) return call.ReturnBool(false);
  const WideText name(call.TextView(1));
  TreeHold hold(c);
  const BvCmpntProperty* definition = c->FindProperty(name);
  return call.ReturnBool(definition && definition->*Flag == 0);
}

const PerformRegistrar kCalls{kNoHold, {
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
}};

}  // namespace
}  // namespace bvapi
