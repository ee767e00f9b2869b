// The perform functions of the API's calls, by class name. Each call family
// registers the calls it implements through a static registrar in its own
// unit (layer libraries are linked whole, so families of higher layers plug
// in the same way):
//
//   static const bvapi::PerformRegistrar kCalls{
//       {"Api_Cmpnt_GetParent", &GetParent},
//       {"Api_Cmpnt_GetNext", &GetNext},
//   };
//
// A registration replaces an earlier one of the same class name.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/tree.h"

namespace bvapi {

class PerformRegistrar {
 public:
  PerformRegistrar(std::initializer_list<std::pair<const char*, PerformFn>> performs);
};

// The perform registered for a class name, or null.
PerformFn FindPerform(std::string_view className);
// Registers or (with null) removes one perform; for tests.
void SetPerform(std::string_view className, PerformFn perform);
// Changes with every registration (never 0): a call keeps the perform it
// found until it changes.
uint32_t PerformGeneration();

// The full paths of the calls of the tree that have no perform yet, in tree order.
std::vector<std::wstring> CallsWithoutPerform();

}  // namespace bvapi
