// Component names: setting a name (and what follows it), paths, the name
// patterns of generated code with their variables, code identifiers and
// unique naming. Names are UTF-8 and compare by the program's one name rule.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/text/convert.h"
#include "base/text/expander.h"
#include "base/text/names.h"
#include "components/model/cmpnt.h"
#include "components/model/header.h"
#include "components/model/treewalk.h"
#include "platform/sys/ascii.h"

namespace bvcmp {

// Gives the key under which the sets in this file hold names. A lookup only works if the stored
// name and the sought one both went through here.
std::string NameFold(std::string_view name) { return bvtext::NameKey(name); }

}  // namespace bvcmp

namespace {

// Pads with zeros to eight lower-case digits, so 0x1F gives "0000001f". A 32-bit value never needs
// more, so the buffer has room to spare.
std::wstring Hex8(uint32_t value) {
  wchar_t buffer[16];
  std::swprintf(buffer, 16, L"%.8x", value);
  return buffer;
}

// The hash of a definition text over its UTF-16 code units.
uint32_t DefinitionHash(std::wstring_view text) {
  uint32_t h = 0;
  // Rotates right by seven bits before adding, so the order of the units matters. The sums wrap
  // modulo 2^32.
  const auto step = [&h](uint32_t unit) { h = ((h >> 7) | (h << 25)) + 0xFEED5A5Au + unit; };
  for (const wchar_t c : text) {
    const auto code = static_cast<uint32_t>(c);
    // Where wchar_t holds whole code points, one beyond 0xFFFF is split into its surrogate pair,
    // so the hash is the same as with 16-bit units: 0x1F600 is fed in as 0xD83D, then 0xDE00.
    if (code >= 0x10000 && code <= 0x10FFFF) {
      step(0xD800 + ((code - 0x10000) >> 10));
      step(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      step(code);
    }
  }
  // Folds the upper bits into the twelve that are kept, so the result (0 to 4095) fits the three
  // hex digits GetCodeIdent prints.
  h += h >> 16;
  h += h >> 8;
  return h & 0xFFFu;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "Pump12" gives "Pump"; a text of digits alone gives an empty one, which the caller must handle.
std::string WithoutTrailingDigits(std::string text) {
  while (!text.empty() && IsDigit(text.back())) text.pop_back();
  return text;
}

}  // namespace

std::wstring BvCmpnt::GetNameWide() const { return Utf8ToUtf16(name_); }

// Renames, then carries the new name into the nearest component above: its properties of type 17
// and its header's expose entry follow if they held the old name. No check is made that the name
// is free.
void BvCmpnt::SetName(std::string name) {
  const std::string old = std::exchange(name_, std::move(name));
  BvCmpnt* owner = links.parent;
  while (owner && !owner->IsComponent()) owner = owner->links.parent;
  if (!owner) return;
  const BvCmpntProperty* root = &std::as_const(*owner).PropertyRoot();
  for (const BvCmpntProperty* d = root->firstChild; d; d = d->NextInTree(root)) {
    if (!d->isProperty || d->typeId != 17) continue;
    const BvCmpntValue* value = owner->FindPropertyValue(d->target);
    // Compared byte for byte, not by the name rule, so a value that differs only in case is not
    // updated.
    if (value && value->data == old) SetAttribute(owner, d->target, bvcmp::kAttrProperty, name_, 0, 0.0, false);
  }
  if (BvCmpntHeader* header = owner->GetHeader(); header && header->expose == old) header->expose = name_;
}

// Goes up through every ancestor, components or not, and puts each name in front, so the outermost
// comes first, as in "Plant.Line.Pump".
std::wstring BvCmpnt::GetPath() const {
  std::wstring path = GetNameWide();
  for (const BvCmpnt* a = links.parent; a; a = a->links.parent) path = a->GetNameWide() + L"." + path;
  return path;
}

// Only a pattern that is wholly one of the two placeholders is replaced by its default; other text
// is returned as stored.
std::wstring BvCmpnt::GetMacroNameTemplate() const {
  const std::wstring_view pattern = macroPattern_.View();
  if (bvtext::SameName(pattern, L"$(defvar)")) return bvcmp::kDefaultVarPattern;
  if (bvtext::SameName(pattern, L"$(defmacro)")) return bvcmp::kDefaultMacroPattern;
  return std::wstring(pattern);
}

std::wstring BvCmpnt::GetVarNameTemplate(bool forceDefault) const {
  const std::wstring_view pattern = variablePattern_.View();
  if (forceDefault || bvtext::SameName(pattern, L"$(defvar)")) return bvcmp::kDefaultVarPattern;
  if (bvtext::SameName(pattern, L"$(defmacro)")) return bvcmp::kDefaultMacroPattern;
  return std::wstring(pattern);
}

void BvCmpnt::FillNameVariables(BvExpanderStd& expander, const std::wstring& type, const std::wstring& module,
                                const std::wstring* macro, const std::wstring* variable) {
  const int32_t instance = GetInstanceNumber();
  const BvCmpnt* parent = links.parent;
  expander.Define(L"defmacro", bvcmp::kDefaultMacroPattern, true);
  expander.Define(L"defvar", bvcmp::kDefaultVarPattern, true);
  expander.Define(L"type", type);
  expander.Define(L"module", module);
  expander.Define(L"cmpnt", GetNameWide());
  // The direct parent, whether a component or not. Without one the name is empty and parhandle is
  // "00000000".
  expander.Define(L"parent", parent ? parent->GetNameWide() : std::wstring());
  expander.Define(L"instance", std::to_wstring(instance));
  // The instance counted from zero: instance 1 gives "0".
  expander.Define(L"instancez", std::to_wstring(instance - 1));
  expander.Define(L"parhandle", Hex8(parent ? parent->handle_ : 0));
  expander.Define(L"handle", Hex8(handle_));
  expander.Define(L"guid", GetDefinitionText());
  if (macro) expander.Define(L"macro", *macro);
  if (variable) expander.Define(L"variable", *variable);
}

// Hash 0x2A, instance 10 and the name "Pump" give "002aa_Pump". Instances of one definition share
// the first four characters and differ in the number after them.
std::wstring BvCmpnt::GetCodeIdent() {
  wchar_t prefix[32];
  std::swprintf(prefix, 32, L"0%.3x%x_", DefinitionHash(GetDefinitionText()),
                static_cast<uint32_t>(GetInstanceNumber()));
  return prefix + GetNameWide();
}

// Gathers the names in use around `scope`, then tries candidates until one is free. `name` is both
// input and result; the return value is the number appended, or 0 if the name was kept as it was.
int32_t BvCmpnt::UniqueComponentName(BvCmpnt* scope, std::string& name, bool numbering,
                                     const std::vector<std::string>& reserved) {
  std::unordered_set<std::string> taken;
  for (const std::string& r : reserved) taken.insert(bvcmp::NameFold(r));
  BvCmpnt* top = scope;
  while (top && !top->IsComponent()) top = top->links.parent;
  if (top) {
    for (BvCmpnt* n = top->links.firstChild; n;) {
      // The component's own present name is no clash, or it could never keep it.
      if (n != this) taken.insert(bvcmp::NameFold(n->name_));
      // Whole components contribute their own name, not their children's.
      n = bvcmp::NextBelow(n, top, n->IsRoot() || !n->IsComponent());
    }
    top->CollectNames(taken);
  }

  const std::string base = name.empty() ? std::string("component") : name;
  std::string stem = base;
  int32_t n = 0;
  std::string candidate = base;
  // With numbering, "Pump" becomes "Pump1" even if "Pump" is free; a name already ending in a
  // digit is tried unchanged first.
  if (numbering && !IsDigit(base.back())) {
    n = 1;
    candidate = base + "1";
  }
  while (taken.count(bvcmp::NameFold(candidate))) {
    if (n == 0) {
      // A definition's name is kept whole, digits included: with definition "Type2", a taken
      // "Type25" leads to "Type21", not "Type1". Otherwise all trailing digits go, and a taken
      // "Valve3" restarts at "Valve1".
      const BvCmpnt* def = definition_ != this ? definition_ : nullptr;
      if (def && !def->name_.empty() && base.size() >= def->name_.size() &&
          bvtext::SameName(std::string_view(base).substr(0, def->name_.size()), def->name_))
        stem = def->name_ + WithoutTrailingDigits(base.substr(def->name_.size()));
      else
        stem = WithoutTrailingDigits(base);
      if (stem.empty()) stem = "component";
    }
    ++n;
    candidate = stem + std::to_string(n);
  }
  name = candidate;
  return n;
}

// Without a scope the search starts at the outermost ancestor. The name is stored directly, not
// through SetName, so properties that held the old name do not follow.
void BvCmpnt::MakeUniqueName(BvCmpnt* scope, bool numbering) {
  if (!scope) {
    scope = this;
    while (scope->links.parent) scope = scope->links.parent;
  }
  std::string name = name_;
  nameCounter_ = UniqueComponentName(scope, name, numbering, {});
  name_ = std::move(name);
}

void BvCmpnt::CollectNames(std::unordered_set<std::string>& names) {
  PropertyMap definitions;
  CollectPropertyDefinitions(definitions);
  for (auto* node : definitions)
    if (BvCmpntProperty* d = node->GetValue()) names.insert(bvcmp::NameFold(Utf16ToUtf8(d->target)));
  // Held to the end of the function, so the variables are both gathered and read under the host's
  // lock.
  BvCmpntManLock hold(host_);
  BvCmpntVarMap::Table variables;
  CollectVariables(variables);
  for (auto* node : variables)
    if (BvCmpntVar* v = node->GetValue()) names.insert(bvcmp::NameFold(Utf16ToUtf8(v->GetName())));
}
