// C identifiers of generated code: variable, macro and port names built from
// a "$(name)" template, and "#define" lines.
//
// Prefixes: "QVV" a variable without a macro, "QVP" such a name beginning
// with "$", "QVL" a macro's parameter or local, "QVR" its return value
// (written "RETVAL"); each with "sz" appended for the name of a string's
// length ("QVLsz"). "QVM" a macro, "QVD" a macro of a module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text/expander.h"

namespace bve {

// What port names need of the target device.
class PortNamingTarget {
 public:
  virtual ~PortNamingTarget() = default;
  // The packed reference of a port text without its "$" ("PORTA",
  // "PORTB.3"): bits 0-11 the port index (4095: no port), bits 17-23 the
  // width in bits, bits 24-30 the bit offset.
  virtual uint32_t ParsePortRef(const std::wstring& text) const = 0;
  // The all-ones value of the device's register width.
  virtual uint32_t RegisterMask() const = 0;
};

// The default templates.
inline constexpr std::wstring_view kVariableNameTemplate = L"$(type)_$(variable:u)";
inline constexpr std::wstring_view kModuleMacroNameTemplate = L"$(type)_$(module)__$(macro)";
inline constexpr std::wstring_view kMacroNameTemplate = L"$(type)_$(macro)";

}  // namespace bve

// The C identifier of a variable (when `variable` is not empty) or of a
// macro. The expander (a fresh one when null) gets the definitions "type",
// "module", "macro" and "variable", which stay set in a given expander; the
// template (the default one for the case when empty) is expanded with them.
// A suffix of 1 or more appends "_" and the number.
std::wstring MakeCName(BvExpanderStd* expander, std::wstring_view nameTemplate, std::wstring_view module,
                       std::wstring_view macro, std::wstring_view variable, bool sizeName, int32_t suffix);

// The C text of a variable or port reference. A reference without "$" is a
// variable ("main.x" -> MakeCName with macro "MAIN" and variable "X");
// "$NULL" gives "QVP_NULL"; a port gives "A, 3" (one pin), "A" (the whole
// register), "A,0xf" (a mask) or "A,0xf0,4" (a mask and a shift), wrapped
// with macroForm in GET_PORT_PIN(), GET_PORT(), GET_PORT_MASK() or
// GET_PORT_MASK_SHIFT(). The port's bits are limited to `widthLimit` bits
// (when below 32) and to `mask`, both counted from the port's bit offset.
// A port the target does not know (or no target) gives an empty text.
std::wstring MakeCPortName(BvExpanderStd* expander, std::wstring_view nameTemplate, std::wstring_view module,
                           std::wstring_view reference, bool sizeName, bool macroForm, uint32_t widthLimit,
                           uint32_t mask, int32_t suffix, const bve::PortNamingTarget* target);

// "#undef name" with undefine; else "#define name (value)" when
// parenthesised, "#define name value" when not. No line break.
std::wstring MakeDefineText(std::wstring_view name, std::wstring_view value, bool parenthesised,
                            bool undefine);
