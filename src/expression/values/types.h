// Type codes, variable flags, engine error codes and the width conversions of
// the expression machine.
//
// A type code is a 32-bit word: the low byte is the width in bits, bits 8-12
// name the family and the three top flags mark handles, arrays and
// by-reference parameters. Every value of the machine, of the API and of the
// events carries one.
#pragma once

#include <cstdint>

// Small accessors on the operators' path that must not cost a call.
#if defined(__GNUC__)
#define BVE_HOT [[gnu::always_inline]] inline
#else
#define BVE_HOT inline
#endif

namespace bve {

// ---- type codes -----------------------------------------------------------
constexpr uint32_t kWidthMask = 0x000000FFu;
constexpr uint32_t kFamilyMask = 0x0FFFFF00u;  // width and the top flags removed
constexpr uint32_t kTopFlagMask = 0xF0000000u;

constexpr uint32_t kFamVoid = 0x0000;
constexpr uint32_t kFamLiteral = 0x0100;  // signed integer literal
constexpr uint32_t kFamChar = 0x0200;     // unsigned; the elements of text
constexpr uint32_t kFamUnsigned = 0x0400;
constexpr uint32_t kFamSigned = 0x0800;
constexpr uint32_t kFamFloat = 0x1000;

constexpr uint32_t kUnsignedLike = 0x0600;  // char, unsigned, boolean
constexpr uint32_t kSignedLike = 0x0900;    // literal, signed
constexpr uint32_t kIntegerLike = 0x0F00;

constexpr uint32_t kFlagHandle = 0x10000000u;
constexpr uint32_t kFlagArray = 0x20000000u;
constexpr uint32_t kFlagByRef = 0x40000000u;

constexpr uint32_t kTypeVoid = 0;
constexpr uint32_t kTypeLiteral = 0x140;  // integer constant of an expression
constexpr uint32_t kTypeBool = 0x401;
constexpr uint32_t kTypeChar = 0x208;
constexpr uint32_t kTypeU8 = 0x408;
constexpr uint32_t kTypeS8 = 0x808;
constexpr uint32_t kTypeU16 = 0x410;
constexpr uint32_t kTypeS16 = 0x810;
constexpr uint32_t kTypeU32 = 0x420;
constexpr uint32_t kTypeS32 = 0x820;
constexpr uint32_t kTypeFloat = 0x1020;
constexpr uint32_t kTypeHandle = 0x10000420u;
constexpr uint32_t kTypeString = 0x20000208u;

inline constexpr uint32_t Width(uint32_t type) { return type & kWidthMask; }
inline constexpr uint32_t Family(uint32_t type) { return type & kFamilyMask; }
inline constexpr bool IsUnsignedLike(uint32_t type) { return (type & kUnsignedLike) != 0; }
inline constexpr bool IsSignedLike(uint32_t type) { return (type & kSignedLike) != 0; }
inline constexpr bool IsFloat(uint32_t type) { return (type & kFamFloat) != 0; }
inline constexpr bool IsIntegerLike(uint32_t type) { return (type & kIntegerLike) != 0; }
// Element size in bytes: (width + 7) / 8.
inline constexpr uint32_t ElemSize(uint32_t type) { return (Width(type) + 7) / 8; }
// Text element: an 8-bit char, or (where admitted) 8-bit unsigned or signed.
inline constexpr bool IsTextElem(uint32_t type, bool admitInts) {
  uint32_t t = type & 0x0FFFFFFFu;
  return t == kTypeChar || (admitInts && (t == kTypeU8 || t == kTypeS8));
}

// ---- variable flags -------------------------------------------------------
constexpr uint32_t kVarConst = 0x001;      // declared constant or handle variable
constexpr uint32_t kVarEvaluated = 0x002;  // value produced by evaluation
constexpr uint32_t kVarEmpty = 0x004;      // empty value
constexpr uint32_t kVarAssigned = 0x010;   // has been given a value
constexpr uint32_t kVarPort = 0x020;       // port reference
constexpr uint32_t kVarByRef = 0x040;      // by-reference parameter
constexpr uint32_t kVarPassTest = 0x100;   // tested by the macro call
constexpr uint32_t kVarHasSource = 0x200;  // has an initial value or source text
constexpr uint32_t kVarResizable = 0x400;  // access past the end grows the last dimension
constexpr uint32_t kVarFailed = 0x800;     // last evaluation or compilation failed
constexpr uint32_t kVarHasValue = kVarConst | kVarEvaluated | kVarAssigned;

constexpr uint32_t kMaxDims = 8;

// ---- engine error codes and message ids -----------------------------------
// Each code with the messages (uiseam/texts.h) it comes with.
constexpr int kErrDllArg = 1;   // txt::kUnsupportedType
constexpr int kErrBadType = 2;  // txt::kUnsupportedType (assignment check), txt::kNoVariable
constexpr int kErrGrammar = 4;  // txt::kGrammarError
constexpr int kErrDivZero = 5;  // txt::kDivisionByZero
constexpr int kErrUninit = 6;   // txt::kUninitialisedVariable
constexpr int kErrParse = 7;    // txt::kSyntaxError: the text does not parse; position set
// txt::kUnknownName, kUnknownMember, kUnknownPort: no variable, member or
// port of that name.
constexpr int kErrUnknownName = 8;
// txt::kUnknownMacro, kUnknownComponent, kUnknownFunction: no macro, API
// call, component or function.
constexpr int kErrUnknownCall = 9;
constexpr int kErrDllCall = 10;       // txt::kLibraryCallFailed
constexpr int kErrForeignLocal = 11;  // txt::kLocalOfAnotherMacro: a local named outside its own macro
constexpr int kErrAssign = 12;        // txt::kAssignVoidToUnsigned to kAssignShape, kAssignHandle
constexpr int kErrArgs = 13;          // txt::kTooFewArguments to kFunctionArgumentRefused
// txt::kNoDimensionLeft: a subscript on an operand without a dimension left.
constexpr int kErrNoDimensionLeft = 14;
constexpr int kErrIndex = 15;  // txt::kIndexOutOfRange, kNotAString, kBadIndex
// txt::kTypeMismatch, kBracketedString: a return value subscripted, a string
// bracketed.
constexpr int kErrOperandMisused = 17;
constexpr int kErrNoInstr = 18;  // txt::kTypeMismatch

// ---- array size limit -----------------------------------------------------
// The largest element count a variable or array value may reach. Any growth
// past it (dimensions, resizes, concatenation) is refused with code 15,
// message txt::kIndexOutOfRange and leaves the value as it was. A setting: the default is
// generous (16 Mi elements); tests and hosts may lower or raise it.
constexpr uint32_t kDefaultMaxElements = 16u * 1024u * 1024u;
uint32_t GetMaxElements();
void SetMaxElements(uint32_t n);

}  // namespace bve

// ---- width conversions ----------------------------------------------------
// Width 1 is the boolean: any non-zero value is 1. Widths of 32 and more are
// not masked.
inline constexpr uint64_t BVE_ZeroExtend(uint32_t w, uint64_t v) {
  if (w >= 32) return v;
  if (w == 1) return v != 0 ? 1 : 0;
  return v & ((uint64_t(1) << w) - 1);
}

inline constexpr int64_t BVE_SignExtend(uint32_t w, int64_t v) {
  if (w >= 32) return v;
  if (w == 0) return 0;
  uint64_t m = (uint64_t(1) << w) - 1;
  uint64_t u = uint64_t(v) & m;
  if (u & (uint64_t(1) << (w - 1))) u |= ~m;
  return int64_t(u);
}

// Truncation toward zero. Values outside the 64-bit range saturate and NaN
// gives 0 (the plain C conversion would be undefined there).
uint64_t BVE_FloatToUnsigned(uint32_t w, double x);
int64_t BVE_FloatToSigned(uint32_t w, double x);
