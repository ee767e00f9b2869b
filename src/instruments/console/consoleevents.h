// The events through which a console tells its owner component what the
// user did: "Console"/"AddLine", "Console"/"TextChanged" and
// "Console"/"MemChanged". They are posted to the owner's queue, never sent
// at once. The null form has no components: nothing hears them.
#pragma once

#include <cstdint>

namespace bvcon {

class ConsoleEvents {
 public:
  virtual ~ConsoleEvents() = default;
  // A new line follows line `index`; `console` is the console's own handle.
  virtual void AddLine(uint32_t /*owner*/, uint32_t /*console*/, uint32_t /*index*/) {}
  // Text changed; `console` is the handle the script holds.
  virtual void TextChanged(uint32_t /*owner*/, uint32_t /*console*/) {}
  // A byte of a memory console changed to `value`.
  virtual void MemChanged(uint32_t /*owner*/, uint32_t /*console*/, int32_t /*line*/, int32_t /*byte*/,
                          int32_t /*value*/) {}
};

// The installed events (the component manager's), else the null form. The
// installed object must outlive its installation; null puts the null form
// back. Answers the previous one.
ConsoleEvents& CurrentConsoleEvents();
ConsoleEvents* SetConsoleEvents(ConsoleEvents* events);

// The program's form: posts through the current component manager's event
// dispatcher to the component the owner handle names.
class ComponentConsoleEvents : public ConsoleEvents {
 public:
  void AddLine(uint32_t owner, uint32_t console, uint32_t index) override;
  void TextChanged(uint32_t owner, uint32_t console) override;
  void MemChanged(uint32_t owner, uint32_t console, int32_t line, int32_t byte, int32_t value) override;
};
ComponentConsoleEvents& ProgramConsoleEvents();

}  // namespace bvcon
