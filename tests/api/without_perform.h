// Takes a call's perform away for a scope, so that the call stands for one
// whose family is not built; the perform is put back at the end.
#pragma once

#include "api/perform.h"

namespace apitest {

class WithoutPerform {
 public:
  explicit WithoutPerform(const char* className) : name_(className), kept_(bvapi::FindPerform(className)) {
    bvapi::SetPerform(name_, nullptr);
  }
  ~WithoutPerform() { bvapi::SetPerform(name_, kept_); }
  WithoutPerform(const WithoutPerform&) = delete;
  WithoutPerform& operator=(const WithoutPerform&) = delete;

 private:
  const char* name_;
  bvapi::PerformEntry kept_;
};

}  // namespace apitest
