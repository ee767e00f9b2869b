// The directory "Connection": the calls named for a target chip's digital
// ports and analogue channels. This system drives no chip through them:
// each answers the zero of its result type (SetPort and SetAn report false)
// and changes nothing, not even DecodePort's by-reference outputs, so that
// projects written for them load and run.
#include "api/call.h"
#include "api/perform.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

BVE_Var& AnswerZero(const Call& call) { return call.ReturnU32(0); }
BVE_Var& AnswerFalse(const Call& call) { return call.ReturnBool(false); }
BVE_Var& AnswerNoLevel(const Call& call) { return call.ReturnFloat(0.0); }

const PerformRegistrar kCalls{kNoHold, {
    {"Api_Connection_GetPort", &AnswerZero},
    {"Api_Connection_SetPort", &AnswerFalse},
    {"Api_Connection_GetAn", &AnswerNoLevel},
    {"Api_Connection_SetAn", &AnswerFalse},
    {"Api_Connection_DecodePort", &AnswerZero},
}};

}  // namespace
}  // namespace bvapi
