/*
 * Keeps the program's table of icon makers by command id and the one current maker of BEGIN and
 * END icons. Registration objects enter their maker on construction and withdraw it on
 * destruction, and the lookup functions read the same shared state.
 */
#include "flowchart/model/iconfactory.h"

#include <map>

#include "flowchart/model/command.h"
#include "uiseam/commands.h"

namespace bvflow {
namespace {

std::map<int32_t, IconMaker>& Makers() {
  // Created on first use, so registrations from static objects in other source files work whatever
  // their initialisation order.
  static std::map<int32_t, IconMaker> makers;
  return makers;
}

TerminatorMaker& CurrentTerminatorMaker() {
  static TerminatorMaker maker = nullptr;
  return maker;
}

// BEGIN or END until the BEGIN/END icon class registers its maker.
class PlainTerminator : public PMCommand {
 public:
  explicit PlainTerminator(bool start) : m_start(start) {}
  const char* GetArchiveClass() const override { return "block"; }
  std::wstring GetClassName() const override { return m_start ? L"PMStartCmd" : L"PMStopCmd"; }

 private:
  bool m_start;
};

}  // namespace

IconMakerRegistration::IconMakerRegistration(int32_t commandId, IconMaker maker)
    : m_id(commandId), m_maker(maker) {
  Makers()[commandId] = maker;
}

IconMakerRegistration::~IconMakerRegistration() {
  auto it = Makers().find(m_id);
  // A later registration may have replaced this maker under the same id; the comparison keeps that
  // newer one in place.
  if (it != Makers().end() && it->second == m_maker) Makers().erase(it);
}

TerminatorMakerRegistration::TerminatorMakerRegistration(TerminatorMaker maker)
    : m_maker(maker), m_previous(CurrentTerminatorMaker()) {
  CurrentTerminatorMaker() = maker;
}

TerminatorMakerRegistration::~TerminatorMakerRegistration() {
  // Puts back the maker found at construction, but only while this one is still current.
  if (CurrentTerminatorMaker() == m_maker) CurrentTerminatorMaker() = m_previous;
}

IconMaker FindIconMaker(int32_t commandId) {
  auto it = Makers().find(commandId);
  return it == Makers().end() ? nullptr : it->second;
}

PMCommand* MakeTerminator(bool start) {
  // A maker that returns null also leads to the plain terminator, so callers always get an icon.
  if (TerminatorMaker maker = CurrentTerminatorMaker())
    if (PMCommand* icon = maker(start)) return icon;
  return new PlainTerminator(start);
}

bool IsTerminator(const PMCommand* icon) { return icon && icon->GetTypeId() == kIconStartStop; }

bool IsKnownCommandId(int32_t commandId) {
  if (commandId == cmd::kInsertCalculationToo) return true;
  for (const auto& [type, id] : IconTypeResourceMap())
    if (id == commandId && id != 0) return true;
  return false;
}

}  // namespace bvflow
