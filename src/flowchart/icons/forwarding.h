// The body of a macro that only passes its call on to a macro of the same
// name in another component.
#pragma once

#include <string>

class PMFlowline;

// Fills the flowline with BEGIN, one calculation icon titled with the
// macro's name that calls target::name with the macro's parameters (and
// assigns the result to .Return when the macro returns a value), and END.
void BuildForwardingBody(PMFlowline& flowline, const std::wstring& target);
