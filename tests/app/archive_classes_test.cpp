// Archive classes register themselves through static objects in the layer
// libraries, which nothing else may refer to. In the program's link every one
// of them must be there and found by its key "group:class".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archmapper.h"

namespace {

struct Registration {
  const char* group;
  const char* classes;  // separated by ";"
};

// Every BV_IMPLEMENT_ARCHIVE_CLASS of src/, listed by the build.
const Registration kRegistered[] = {
#include "archive_classes.inc"
    {"link-test", "unreferenced"},  // tests/testlib/unreferenced_class.cpp
};

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (const Registration& r : kRegistered) {
    std::string_view names = r.classes;
    while (!names.empty()) {
      const size_t semi = names.find(';');
      const std::string_view name = names.substr(0, semi);
      if (!name.empty()) keys.push_back(std::string(r.group) + ":" + std::string(name));
      names = semi == std::string_view::npos ? std::string_view() : names.substr(semi + 1);
    }
  }
  return keys;
}

TEST(ProgramLink, EveryRegisteredArchiveClassIsFoundByItsKey) {
  CBvArchiveMapper::ClearLookup();
  for (const std::string& key : Keys()) {
    std::unique_ptr<CBvArchiveObj> object(CBvArchiveMapper::CreateByKey(key));
    ASSERT_NE(object, nullptr) << key << " is registered in the sources but missing from the link";
    // A class that answers no store name (the flowline) is made only by
    // the loader of its group.
    if (*object->GetArchiveClass() == '\0') continue;
    const std::unique_ptr<CBvArchiveObj> same(object->CreateSameClass());
    EXPECT_NE(same, nullptr) << key;
  }
}

}  // namespace
