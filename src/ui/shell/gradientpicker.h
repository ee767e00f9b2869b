// The gradient picker as the project explorer's colour command asks for
// it (null form: no picker, the command hands on its default choice).
#pragma once

#include <cstdint>

namespace bvshell {

// Two colours (red in the low byte) and whether the second follows the
// first.
struct GradientChoice {
  uint32_t first = 0;
  uint32_t second = 0;
  bool automatic = true;
};

class GradientPicker {
 public:
  virtual ~GradientPicker() = default;
  // Shows the picker modally; what the command hands to every selected
  // node: the chosen colours after OK, else the default choice.
  virtual GradientChoice Pick() = 0;
};

}  // namespace bvshell
