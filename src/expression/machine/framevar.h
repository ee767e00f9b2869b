// A variable that belongs to the running call: the hidden counter of a
// counted loop lives here, so that every call of the macro that holds the
// loop (a recursive call, or one made again from an interrupt macro while
// the first is still running) counts on its own.
#pragma once

#include <cstdint>
#include <string>

#include "expression/machine/instr.h"

namespace bve {

// Pushes a reference to the current frame's own variable for `key`,
// created on first use as a zero of `type` that counts as initialised.
// Without a frame there is no stack and nothing is pushed.
class FrameVarInstr : public BVE_Instr {
 public:
  FrameVarInstr(const void* key, uint32_t type)
      : BVE_Instr(bve::Opcode::FrameVar), m_key(key), m_type(type) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new FrameVarInstr(m_key, m_type); }
  // The key of the variable it pushes (see BVE_Frame::OwnVar).
  const void* Key() const { return m_key; }

 private:
  const void* m_key;
  uint32_t m_type;
};

}  // namespace bve
