// The makers of new icons by the command id under which the icon toolbar
// offers them. Icon classes register their maker with a static
// registration object; the flowline's factory (PMFlowline::CreateIcon) and
// the BEGIN and END icons of every flowline come from here.
#pragma once

#include <cstdint>
#include <string>

class PMCommand;
class PMFlowline;

namespace bvflow {

// Makes a new, unlinked icon for `flowline` (the flowline the factory is
// called on; compound icons name their branches after it).
using IconMaker = PMCommand* (*)(PMFlowline& flowline);
// Makes a BEGIN (start true) or END icon.
using TerminatorMaker = PMCommand* (*)(bool start);

// Static registration of a maker; the last one made for an id wins and a
// destroyed registration takes its maker back out.
class IconMakerRegistration {
 public:
  IconMakerRegistration(int32_t commandId, IconMaker maker);
  ~IconMakerRegistration();
  IconMakerRegistration(const IconMakerRegistration&) = delete;
  IconMakerRegistration& operator=(const IconMakerRegistration&) = delete;

 private:
  int32_t m_id;
  IconMaker m_maker;
};

class TerminatorMakerRegistration {
 public:
  explicit TerminatorMakerRegistration(TerminatorMaker maker);
  ~TerminatorMakerRegistration();
  TerminatorMakerRegistration(const TerminatorMakerRegistration&) = delete;
  TerminatorMakerRegistration& operator=(const TerminatorMakerRegistration&) = delete;

 private:
  TerminatorMaker m_maker;
  TerminatorMaker m_previous;
};

// The maker registered for the command id, or null.
IconMaker FindIconMaker(int32_t commandId);
// A new BEGIN or END icon: from the registered maker, or a plain terminator
// until the BEGIN/END class registers one.
PMCommand* MakeTerminator(bool start);
// True for a BEGIN or END icon (type id 0).
bool IsTerminator(const PMCommand* icon);
// True for a command id of the icon toolbar's table (icon type ids of
// IconTypeResourceMap and cmd::kInsertCalculationToo).
bool IsKnownCommandId(int32_t commandId);

}  // namespace bvflow
