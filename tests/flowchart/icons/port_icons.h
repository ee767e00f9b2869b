// Port input and output icons for the tests: the archive refuses them, so a
// test makes them directly and adds them to a loaded macro.
#pragma once

#include <cstdint>

#include "device/portref.h"
#include "flowchart/icons/portio.h"
#include "flowchart/model/flowline.h"

namespace runtest {

// A port icon of class T (PMInputCmd or PMOutputCmd) added last before the
// macro's END; the port is a port index (the whole port).
template <class T>
T* AddPortIcon(PMFlowline& macro, const wchar_t* title, uint32_t mode, uint32_t port, int32_t mask,
               const wchar_t* exp) {
  auto* icon = new T;
  icon->SetTitle(title);
  icon->SetMode(mode);
  icon->SetPort(PortRef::FromIndex(port));
  icon->SetMask(mask);
  icon->SetExpression(exp);
  macro.InsertAfter(macro.GetLast()->GetPrev(), icon);
  macro.RegisterIcon(icon);
  return icon;
}

}  // namespace runtest
