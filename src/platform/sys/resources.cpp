/*
 * Keeps named byte blobs in one process-wide map behind a mutex, keyed by id and upper-cased type
 * name so that lookups ignore ASCII case.
 */
#include "platform/sys/resources.h"

#include <map>
#include <mutex>
#include <utility>
#include "platform/sys/ascii.h"

namespace bvsys {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::pair<uint16_t, std::string>, std::string> blobs;
};

Registry& TheRegistry() {
  // Built on first use, so static initialisers elsewhere can already register.
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterModuleResource(uint16_t id, std::string_view type, std::string_view bytes) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.blobs[{id, AsciiUpperText(type)}] = std::string(bytes);
}

void UnregisterModuleResource(uint16_t id, std::string_view type) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.blobs.erase({id, AsciiUpperText(type)});
}

std::optional<std::string> FindModuleResource(uint16_t id, std::string_view type) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.blobs.find({id, AsciiUpperText(type)});
  if (it == r.blobs.end()) return std::nullopt;
  // Copied while the lock is held, so a later replacement or removal does not affect the caller's
  // bytes.
  return it->second;
}

}  // namespace bvsys
