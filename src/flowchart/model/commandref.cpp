/*
 * Keeps ids rather than pointers: the Set overloads store a macro id and an icon id, and Resolve
 * turns them back into pointers at each call. It finds the macro in the project first, then
 * searches that macro's tree for the icon. An id of 0 ends Resolve before any lookup.
 */
#include "flowchart/model/commandref.h"

#include "archive/archive.h"
#include "flowchart/model/flowline.h"

void PMCommandRef::Set(const PMCommand& icon) {
  const PMFlowline* macro = icon.GetMacro();
  m_macro = macro ? macro->GetSafeId() : 0;
  m_icon = macro ? icon.GetSafeId() : 0;
}

void PMCommandRef::Set(const PMFlowline* macro, const PMCommand* icon) {
  m_macro = macro && icon ? macro->GetSafeId() : 0;
  m_icon = macro && icon ? icon->GetSafeId() : 0;
}

void PMCommandRef::Set(uint32_t macroId, uint32_t iconId) {
  if (macroId != 0 && iconId != 0) {
    m_macro = macroId;
    m_icon = iconId;
  } else {
    // After Set(5, 9), Set(0, 7) leaves (0, 9): not valid, yet unequal to a default reference, and
    // FindIn still searches for 9.
    m_macro = 0;
  }
}

void PMCommandRef::Serialize(CBvArchive& archive) const {
  archive.WriteAttribute("flowline", unsigned(m_macro));
  archive.WriteAttribute("command", unsigned(m_icon));
}

PMFlowline* PMCommandRef::GetMacro() const { return bvflow::FindProjectMacroBySafeId(m_macro); }

PMCommand* PMCommandRef::Resolve(PMFlowline** macroOut) const {
  if (macroOut) *macroOut = nullptr;
  if (m_macro == 0 || m_icon == 0) return nullptr;
  PMFlowline* macro = GetMacro();
  if (!macro) return nullptr;
  PMCommand* icon = macro->FindIcon(m_icon);
  if (!icon) icon = FindCommandById(macro, m_icon);
  // A macro found without its icon leaves the output null.
  if (icon && macroOut) *macroOut = macro;
  return icon;
}

PMCommand* PMCommandRef::FindIn(const PMFlowline* flowline) const {
  return FindCommandById(flowline, m_icon);
}

PMCommand* FindCommandById(const PMFlowline* flowline, uint32_t id) {
  if (!flowline) return nullptr;
  // The bound keeps a search of a branch from running on into the icons after its enclosing icon.
  for (PMCommand* c = flowline->GetFirst(); c; c = bvflow::NextIconBounded(c, flowline, nullptr))
    if (c->GetSafeId() == id) return c;
  return nullptr;
}
