#include "platform/sys/resources.h"

#include <map>
#include <mutex>
#include <utility>

namespace bvsys {

namespace {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

struct Registry {
  std::mutex mutex;
  std::map<std::pair<uint16_t, std::string>, std::string> blobs;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterModuleResource(uint16_t id, std::string_view type, std::string_view bytes) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.blobs[{id, UpperAscii(type)}] = std::string(bytes);
}

void UnregisterModuleResource(uint16_t id, std::string_view type) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.blobs.erase({id, UpperAscii(type)});
}

std::optional<std::string> FindModuleResource(uint16_t id, std::string_view type) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.blobs.find({id, UpperAscii(type)});
  if (it == r.blobs.end()) return std::nullopt;
  return it->second;
}

}  // namespace bvsys
