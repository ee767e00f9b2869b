// Resources of the program's own module: byte blobs found by a 16-bit id and
// a type name. Whoever compiles a resource into the program registers it once
// at start-up; readers look it up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bvsys {

// Registers (or replaces) the bytes of resource `id` of type `type`. The
// bytes are copied.
void RegisterModuleResource(uint16_t id, std::string_view type, std::string_view bytes);
// Removes a resource; nothing happens when it is not there.
void UnregisterModuleResource(uint16_t id, std::string_view type);
// The bytes of a resource, or nothing when it is not registered. Type names
// compare without regard to ASCII case.
std::optional<std::string> FindModuleResource(uint16_t id, std::string_view type);

}  // namespace bvsys
