// Assignment lines of calculation icons compiled by the expression compiler
// directly, until the program's expression objects take their place
// (MakeAssignmentLine makes them).
#pragma once

#include <memory>

#include "flowchart/icons/calculation.h"

namespace bvflow {

std::unique_ptr<AssignmentLine> MakeCompiledAssignmentLine();

}  // namespace bvflow
