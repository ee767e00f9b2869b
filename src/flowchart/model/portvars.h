// Port pseudo-variables: each port of the target device, and each byte of a
// port wider than a byte, named like a variable ("$PORTB", "$PORTB_H",
// "$PORTC1") in pick lists and checks. They are never stored; they are
// listed from the device description when asked for.
#pragma once

#include <cstdint>
#include <list>
#include <string>

class PMPICDevice;

class VarManager {
 public:
  // One entry of a variable list.
  struct VDef {
    uint32_t typeCode = 0;
    std::wstring name;
    // Equal type codes and names equal ignoring case.
    bool operator==(const VDef& other) const;
  };
  // Entries in order; new ones go at the tail.
  using VDefList = std::list<VDef>;
};

namespace bvflow {

// The open document's device (ProjectDocument::GetTargetDevice): null
// without a document or a loaded project.
const PMPICDevice* OpenTargetDeviceNow();

}  // namespace bvflow

// Appends the port pseudo-variables of the device (null: the open document's
// device) to the list: for each port with pins, "$" and the port's name with
// the type of an unsigned value as wide as the ports; then, when ports are
// wider than 15 bits or allBytes is set, "$" and the name of each byte that
// has pins, as an unsigned byte. The port width is the loaded target's.
void ListPortVariables(const PMPICDevice* device, VarManager::VDefList& list, bool allBytes);

// Fills the list with the port pseudo-variables (all bytes) of the open
// document's device that `device` does not have; true when there are any.
bool PortVariablesMissingOn(const PMPICDevice* device, VarManager::VDefList& list);

// Reads a port pseudo-variable name: "$PORTB" (whole port, shift 0, mask all
// ones), "$PORTB_L" / "$PORTB_H" (low or high byte: shift 0 or 8, mask 0xFF
// shifted), "$PORTB2" (byte 2: shift 16), each optionally followed by "."
// and a pin number when `pin` is given (mask then the pin's bit, shifted).
// Answers the port letter ('B'), or 0 for a text without "$" or without a
// port name; `portName` gets the name without "$", byte suffix and pin, and
// the pin is -1 when there is none.
wchar_t ParsePortVariableName(const std::wstring& text, std::wstring* portName, int32_t& shift,
                              uint32_t& mask, int32_t* pin);
