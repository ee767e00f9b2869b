// Initial values with one field set, for the tables of the variable tests.
#pragma once

#include <string>

#include "expression/program/variablevalue.h"

inline VariableValue NumberValue(int32_t n) {
  VariableValue v;
  v.number = n;
  return v;
}
inline VariableValue RealValue(double d) {
  VariableValue v;
  v.real = d;
  return v;
}
inline VariableValue TextValue(const std::wstring& t) {
  VariableValue v;
  v.text = t;
  return v;
}
