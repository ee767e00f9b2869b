// The set into which icons collect the uses of names in their expressions
// (PMCommand::CollectVarUsage): a usage set of the expression objects.
#pragma once

#include "expression/compiler/varusage.h"

namespace bvflow {

class VarUsageSink : public VarUsageSet {};

}  // namespace bvflow
