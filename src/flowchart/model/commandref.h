// PMCommandRef: names one icon of the project by the safe id of its macro
// and its own safe id, so that an icon deleted in the meantime is simply not
// found instead of being touched.
#pragma once

#include <cstdint>

class CBvArchive;
class PMCommand;
class PMFlowline;

class PMCommandRef {
 public:
  PMCommandRef() = default;
  PMCommandRef(uint32_t macroId, uint32_t iconId) : m_macro(macroId), m_icon(iconId) {}

  // The ids of the icon's macro and the icon; both 0 when it lies in no
  // flowline.
  void Set(const PMCommand& icon);
  // The ids of the flowline and the icon when both are given, else 0.
  void Set(const PMFlowline* macro, const PMCommand* icon);
  // Both ids when both are non-zero; otherwise the macro id becomes 0 and
  // the icon id stays.
  void Set(uint32_t macroId, uint32_t iconId);

  uint32_t GetMacroId() const { return m_macro; }
  uint32_t GetIconId() const { return m_icon; }
  bool IsValid() const { return m_macro != 0 && m_icon != 0; }
  bool operator==(const PMCommandRef& other) const = default;

  // Writes "flowline" and "command" as unsigned decimals.
  void Serialize(CBvArchive& archive) const;

  // The project's macro with the macro id, or null.
  PMFlowline* GetMacro() const;
  // The icon, or null when either id is 0 or the macro or icon is gone.
  PMCommand* Resolve(PMFlowline** macro = nullptr) const;
  PMCommand* FindIn(const PMFlowline* flowline) const;

 private:
  uint32_t m_macro = 0;
  uint32_t m_icon = 0;
};

// Depth-first search of a flowline's tree for the icon with the safe id; an
// icon is tested before the icons inside it. Null when absent.
PMCommand* FindCommandById(const PMFlowline* flowline, uint32_t id);
