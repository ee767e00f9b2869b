/*
 * Turns names and references of the expression language into C text. MakeCName picks a type prefix
 * by which of its arguments are empty and expands a template with it. MakeCPortName passes
 * references without "$" on to MakeCName and otherwise unpacks the target's port number into a
 * letter, a mask and a shift. MakeDefineText stands apart and only joins its arguments.
 */
#include "expression/program/cnames.h"

#include <bit>

#include "base/text/names.h"
#include "base/text/numbers.h"
#include "expression/program/varnames.h"
#include "platform/sys/ascii.h"

std::wstring MakeCName(BvExpanderStd* expander, std::wstring_view nameTemplate, std::wstring_view module,
                       std::wstring_view macro, std::wstring_view variable, bool sizeName, int32_t suffix) {
  std::wstring type;
  std::wstring var(variable);
  if (!variable.empty()) {
    if (macro.empty()) {
      type = IsDollarName(variable) ? L"QVP" : L"QVV";
    } else if (bvtext::SameName(variable, L"Return")) {
      type = L"QVR";
      var = L"RETVAL";
    } else {
      type = L"QVL";
    }
    if (sizeName) type += L"sz";
  } else {
    type = module.empty() ? L"QVM" : L"QVD";
  }
  std::wstring_view pattern = nameTemplate;
  if (pattern.empty()) {
    if (!variable.empty())
      pattern = bve::kVariableNameTemplate;
    else
      pattern = module.empty() ? bve::kMacroNameTemplate : bve::kModuleMacroNameTemplate;
  }
  BvExpanderStd fresh;
  BvExpanderStd& ex = expander ? *expander : fresh;
  // All four names are set on each call, even to empty texts, so a reused expander carries no
  // value over from the previous name.
  ex.Define(L"type", type);
  ex.Define(L"module", std::wstring(module));
  ex.Define(L"macro", std::wstring(macro));
  ex.Define(L"variable", var);
  std::wstring name = ex.Expand(pattern);
  if (suffix >= 1) name += L"_" + bvtext::DecimalText(suffix);
  return name;
}

std::wstring MakeCPortName(BvExpanderStd* expander, std::wstring_view nameTemplate, std::wstring_view module,
                           std::wstring_view reference, bool sizeName, bool macroForm, uint32_t widthLimit,
                           uint32_t mask, int32_t suffix, const bve::PortNamingTarget* target) {
  if (!IsDollarName(reference)) {
    std::wstring owner, name, subscript;
    SplitVariableRef(reference, owner, name, subscript);
    return MakeCName(expander, nameTemplate, module, bvsys::AsciiUpperText(owner),
                     bvsys::AsciiUpperText(name), sizeName, suffix);
  }
  if (bvtext::SameName(reference, L"$NULL")) return L"QVP_NULL";
  if (!target) return {};
  const uint32_t ref = target->ParsePortRef(bvsys::AsciiUpperText(reference.substr(1)));
  const uint32_t index = ref & 0xFFF;
  if (index == 0xFFF) return {};
  const uint32_t bits = (ref >> 17) & 0x7F;
  const uint32_t shift = (ref >> 24) & 0x7F;
  // The port's bits, moved to their offset; bits past 32 fall away.
  auto ones = [](uint32_t width) { return width >= 32 ? 0xFFFFFFFFull : (1ull << width) - 1; };
  // The shift field can hold up to 127, so 32 and above give 0 before the 64-bit shift is tried,
  // which would be undefined from 64 on.
  auto place = [shift](uint64_t v) { return shift >= 32 ? 0u : uint32_t(v << shift); };
  uint32_t portMask = place(ones(bits));
  // With 8 bits at offset 4 the mask is 0xff0, and a limit of 4 cuts it to 0xf0. A limit of 0
  // leaves no bits.
  if (widthLimit < 32) portMask &= place(ones(widthLimit));
  portMask &= place(mask);

  const wchar_t letter = wchar_t(L'A' + index);
  std::wstring text, macro;
  if (portMask != 0 && std::has_single_bit(portMask)) {
    // The pin that the one bit stands for.
    text = std::wstring(1, letter) + L", " + bvtext::DecimalText(std::countr_zero(portMask));
    macro = L"GET_PORT_PIN(";
  }
  // Tested after the pin case and overriding it, so a register mask of a single bit still reads as
  // the whole register. A zero mask is neither and ends in the mask form below.
  if (portMask == target->RegisterMask() && shift == 0) {
    text = std::wstring(1, letter);
    macro = L"GET_PORT(";
  } else if (text.empty()) {
    text = std::wstring(1, letter) + L"," + bvtext::Hex0xText(portMask);
    macro = L"GET_PORT_MASK(";
    if (shift != 0) {
      text += L"," + bvtext::DecimalText(shift);
      macro = L"GET_PORT_MASK_SHIFT(";
    }
  }
  return macroForm ? macro + text + L")" : text;
}

std::wstring MakeDefineText(std::wstring_view name, std::wstring_view value, bool parenthesised,
                            bool undefine) {
  if (undefine) return L"#undef " + std::wstring(name);
  std::wstring text = L"#define " + std::wstring(name);
  // Parentheses keep the value one operand where the macro is used: with the value 1+2, N*2 gives
  // 6, but 5 without them.
  if (parenthesised)
    text += L" (" + std::wstring(value) + L")";
  else
    text += L" " + std::wstring(value);
  return text;
}
