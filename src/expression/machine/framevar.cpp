/*
 * Gives each running call its own variables, found by key, and lets an instruction push a
 * reference to one of them.
 */
#include "expression/machine/framevar.h"

#include "expression/machine/core.h"
#include "expression/machine/internal/frame.h"
#include "expression/values/types.h"

BVE_Var& BVE_Frame::OwnVar(const void* key, uint32_t type) {
  // A macro holds few such variables: a short search serves best.
  for (size_t i = 0; i < ownVarCount; ++i)
    if (ownVars[i].first == key) return *ownVars[i].second;
  // A slot past ownVarCount is reused before the vector grows; holding each variable by pointer
  // keeps references already handed out valid when it does.
  if (ownVarCount == ownVars.size()) ownVars.emplace_back(key, std::make_unique<BVE_Var>());
  auto& [k, v] = ownVars[ownVarCount++];
  k = key;
  v->Init(0, type, BVE_Value(int64_t(0)));
  v->SetFlags(bve::kVarAssigned);
  return *v;
}

namespace bve {

int32_t FrameVarInstr::Execute(int32_t, BVE_Core* engine) {
  if (BVE_Frame* frame = engine->TopFrame()) engine->PushVar(&frame->OwnVar(m_key, m_type));
  return BVE_CONTINUE;
}

std::wstring FrameVarInstr::Text(int32_t) const { return L"Var frame"; }

}  // namespace bve
