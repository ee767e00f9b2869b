/*
 * Checks the C identifiers and "#define" lines made for macros, variables and ports against
 * literal tables. A name passes through a template whose $(type), $(macro) and $(variable) parts
 * are filled from an expander, either the caller's or, for a null pointer, none of the caller's.
 * Port references take another path: a naming target turns the text into a packed number, and the
 * width limit and mask then decide which GET_PORT form comes out. TestPorts stands in for that
 * target and records the last text it was asked about, so a test can tell whether it was asked at
 * all.
 */
#include "expression/program/cnames.h"

#include <gtest/gtest.h>

namespace {

TEST(MakeCName, PrefixesAndTemplates) {
  struct Case {
    const wchar_t* module;
    const wchar_t* macro;
    const wchar_t* variable;
    // True puts "sz" after the type prefix, as in QVVsz_COUNT.
    bool size;
    // Appended as "_2" when positive; 0 and -1 leave the name as it is.
    int32_t suffix;
    const wchar_t* name;
  };
  // The prefix follows from which parts are empty: a variable alone gives QVV, one with a macro
  // QVL, a macro alone QVM, a macro with a module QVD. A leading "$" gives QVP, and "return" in
  // either spelling gives QVR with the name RETVAL. Variables are put in upper case here, macro
  // names are not.
  const Case cases[] = {
      {L"", L"", L"count", false, 0, L"QVV_COUNT"},
      {L"", L"", L"count", true, 0, L"QVVsz_COUNT"},
      {L"", L"", L"$PortA", false, 0, L"QVP_$PORTA"},
      {L"", L"", L"$PortA", true, 0, L"QVPsz_$PORTA"},
      {L"", L"main", L"x", false, 0, L"QVL_X"},
      {L"", L"main", L"x", true, 0, L"QVLsz_X"},
      {L"", L"main", L"Return", false, 0, L"QVR_RETVAL"},
      {L"", L"Other", L"return", true, 0, L"QVRsz_RETVAL"},
      {L"", L"main", L"", false, 0, L"QVM_main"},
      {L"Motor", L"Start", L"", false, 0, L"QVD_Motor__Start"},
      {L"", L"", L"count", false, 2, L"QVV_COUNT_2"},
      {L"", L"", L"count", false, -1, L"QVV_COUNT"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeCName(nullptr, L"", c.module, c.macro, c.variable, c.size, c.suffix), c.name) << c.name;
}

TEST(MakeCName, CallersTemplateAndExpander) {
  BvExpanderStd ex;
  ex.Define(L"cmp", L"led1");
  // With a caller's template the variable keeps its case, "Count", and ":u" is what turns led1
  // into LED1.
  EXPECT_EQ(MakeCName(&ex, L"FC$(type)_$(cmp:u)_$(macro)_$(variable)", L"", L"main", L"Count", false, 0),
            L"FCQVL_LED1_main_Count");
  // The definitions stay in the caller's expander.
  EXPECT_EQ(ex.Lookup(L"type"), L"QVL");
  EXPECT_EQ(ex.Lookup(L"variable"), L"Count");
  // An empty template selects the built-in one, yet the caller's expander is still filled, so its
  // "variable" changes from Count to RETVAL.
  EXPECT_EQ(MakeCName(&ex, L"", L"", L"main", L"Return", false, 0), L"QVR_RETVAL");
  EXPECT_EQ(ex.Lookup(L"variable"), L"RETVAL");
}

TEST(MakeDefineText, Forms) {
  EXPECT_EQ(MakeDefineText(L"N", L"5", true, false), L"#define N (5)");
  EXPECT_EQ(MakeDefineText(L"S", L"\"a\"", false, false), L"#define S \"a\"");
  // The last flag wins: an "#undef" carries neither the value nor the parentheses asked for.
  EXPECT_EQ(MakeDefineText(L"N", L"5", true, true), L"#undef N");
}

// A target with 8-bit registers whose ports are "PORTA" to "PORTD", "PORTB.4"
// one pin, "PORTB_H" the high nibble and "PORTW" a 16-bit port.
class TestPorts : public bve::PortNamingTarget {
 public:
  // The result packs the register index in the low bits, the width in bits from bit 17 and the
  // first bit's position from bit 24. "PORTB.4" gives index 1, width 1, position 4; 4095 means
  // that the text names no port. Only upper case is accepted, so "$portc" passes only if the
  // caller converts it and drops the "$".
  uint32_t ParsePortRef(const std::wstring& text) const override {
    last = text;
    if (text == L"PORTW") return 4 | (16u << 17);
    if (text == L"PORTB_H") return 1 | (4u << 17) | (4u << 24);
    if (text.size() < 5 || text.compare(0, 4, L"PORT") != 0 || text[4] < L'A' || text[4] > L'D') return 4095;
    const uint32_t index = uint32_t(text[4] - L'A');
    if (text.size() == 5) return index | (8u << 17);
    if (text.size() == 7 && text[5] == L'.') return index | (1u << 17) | (uint32_t(text[6] - L'0') << 24);
    return 4095;
  }
  // A port mask equal to this needs no mask in the name: PORTW limited to 8 bits becomes
  // GET_PORT(E), while its full 0xffff is written out.
  uint32_t RegisterMask() const override { return 0xFF; }
  mutable std::wstring last;
};

TEST(MakeCPortName, PortForms) {
  TestPorts ports;
  struct Case {
    const wchar_t* reference;
    uint32_t widthLimit;
    uint32_t mask;
    const wchar_t* bare;
    const wchar_t* macro;
  };
  // The width limit and the caller's mask count from the port's own first bit and are shifted
  // afterwards. PORTB_H starts at bit 4, so a limit of 2 gives 0x3 << 4 = 0x30, and a mask of 0x2
  // leaves bit 1 + 4 = 5.
  const Case cases[] = {
      {L"$PORTB", 32, 0xFFFFFFFF, L"B", L"GET_PORT(B)"},
      {L"$portc", 32, 0xFFFFFFFF, L"C", L"GET_PORT(C)"},
      {L"$PORTB.4", 32, 0xFFFFFFFF, L"B, 4", L"GET_PORT_PIN(B, 4)"},
      {L"$PORTA", 32, 0x0F, L"A,0xf", L"GET_PORT_MASK(A,0xf)"},
      {L"$PORTA", 3, 0xFFFFFFFF, L"A,0x7", L"GET_PORT_MASK(A,0x7)"},
      {L"$PORTB_H", 32, 0xFFFFFFFF, L"B,0xf0,4", L"GET_PORT_MASK_SHIFT(B,0xf0,4)"},
      {L"$PORTB_H", 2, 0xFFFFFFFF, L"B,0x30,4", L"GET_PORT_MASK_SHIFT(B,0x30,4)"},
      {L"$PORTW", 32, 0xFFFFFFFF, L"E,0xffff", L"GET_PORT_MASK(E,0xffff)"},
      {L"$PORTW", 8, 0xFFFFFFFF, L"E", L"GET_PORT(E)"},
      // One bit left by the caller's mask names its own pin.
      {L"$PORTA", 32, 0x04, L"A, 2", L"GET_PORT_PIN(A, 2)"},
      {L"$PORTB_H", 32, 0x2, L"B, 5", L"GET_PORT_PIN(B, 5)"},
      {L"$NULL", 32, 0xFFFFFFFF, L"QVP_NULL", L"QVP_NULL"},
      {L"$null", 1, 0, L"QVP_NULL", L"QVP_NULL"},
      {L"$PORTZ", 32, 0xFFFFFFFF, L"", L""},
  };
  for (const Case& c : cases) {
    for (bool macro : {false, true}) {
      EXPECT_EQ(MakeCPortName(nullptr, L"", L"", c.reference, false, macro, c.widthLimit, c.mask, 0, &ports),
                macro ? c.macro : c.bare)
          << c.reference;
    }
  }
  // Without a target a port has no name, but $NULL needs none and keeps its own.
  EXPECT_EQ(MakeCPortName(nullptr, L"", L"", L"$PORTB", false, true, 32, 0xFF, 0, nullptr), L"");
  EXPECT_EQ(MakeCPortName(nullptr, L"", L"", L"$NULL", false, true, 32, 0xFF, 0, nullptr), L"QVP_NULL");
}

TEST(MakeCPortName, VariablesGoByTheirCName) {
  TestPorts ports;
  // The owner before the point serves as the macro and the index is dropped. The mask of 0 plays
  // no part for a variable.
  EXPECT_EQ(MakeCPortName(nullptr, L"", L"", L"main.count[2]", false, true, 32, 0, 0, &ports), L"QVL_COUNT");
  EXPECT_EQ(MakeCPortName(nullptr, L"", L"", L"main.Return", true, false, 32, 0, 3, &ports),
            L"QVRsz_RETVAL_3");
  const std::wstring pattern = L"$(type)_$(macro)_$(variable)";
  EXPECT_EQ(MakeCPortName(nullptr, pattern, L"", L"main.count", false, false, 32, 0, 0, &ports),
            L"QVL_MAIN_COUNT");
  EXPECT_EQ(MakeCPortName(nullptr, L"", L"", L"total", false, false, 32, 0, 0, &ports), L"QVV_TOTAL");
  // Variables must not reach the target: its record is still empty after all four calls.
  EXPECT_TRUE(ports.last.empty());
}

}  // namespace
