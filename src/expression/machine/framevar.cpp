#include "expression/machine/framevar.h"

#include "expression/machine/core.h"
#include "expression/machine/internal/frame.h"
#include "expression/values/types.h"

BVE_Var& BVE_Frame::OwnVar(const void* key, uint32_t type) {
  // A macro holds few such variables: a short search serves best.
  for (auto& [k, v] : ownVars)
    if (k == key) return *v;
  auto v = std::make_unique<BVE_Var>(type, BVE_Value(int64_t(0)));
  v->SetFlags(bve::kVarAssigned);
  ownVars.emplace_back(key, std::move(v));
  return *ownVars.back().second;
}

namespace bve {

int32_t FrameVarInstr::Execute(int32_t, BVE_Core* engine) {
  if (BVE_Frame* frame = engine->TopFrame()) engine->PushVar(&frame->OwnVar(m_key, m_type));
  return BVE_CONTINUE;
}

std::wstring FrameVarInstr::Text(int32_t) const { return L"Var frame"; }

}  // namespace bve
