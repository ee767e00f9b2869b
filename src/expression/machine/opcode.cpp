/*
 * Builds the opcode names by expanding the same macro lists, in the same order, that number the
 * enumeration, so an opcode's value is its name's index.
 */
#include "expression/machine/opcode.h"

#include <iterator>
#include <ostream>

namespace bve {

namespace {

// clang-format off
constexpr std::string_view kNames[] = {
#define BVE_OPCODE_NAME(name) #name,
    BVE_PLAIN_OPCODES(BVE_OPCODE_NAME)
#undef BVE_OPCODE_NAME
#define BVE_OPCODE_UNARY_NAME(op, R, A) #op "<" #R ", " #A ">",
#define BVE_OPCODE_BINARY_NAME(op, R, A, B) #op "<" #R ", " #A ", " #B ">",
    BVE_OPERATOR_CLASSES(BVE_OPCODE_UNARY_NAME, BVE_OPCODE_BINARY_NAME)
#undef BVE_OPCODE_UNARY_NAME
#undef BVE_OPCODE_BINARY_NAME
};
// clang-format on
static_assert(std::size(kNames) == kOpcodeCount);

}  // namespace

std::string_view OpcodeName(Opcode op) {
  // The check keeps a stray byte value from reading past the table; FirstOperator, for example,
  // yields "Pos<int64_t, int64_t>".
  return uint32_t(op) < kOpcodeCount ? kNames[uint32_t(op)] : std::string_view();
}

std::ostream& operator<<(std::ostream& out, Opcode op) { return out << OpcodeName(op); }

}  // namespace bve
