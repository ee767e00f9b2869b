// A value cell: a variable, or a part of it after subscripts (one element, a
// text, or a sub-array). Cells are what the value stack holds and what
// operators, built-in functions and API calls receive. A cell never owns its
// variable.
#pragma once

#include <cstdint>
#include <string>

#include "expression/values/var.h"

class BVE_Cell {
 public:
  BVE_Cell() = default;
  explicit BVE_Cell(BVE_Var* var) : var(var) {}
  BVE_Cell(uint32_t depth, uint32_t index, BVE_Var* var) : depth(depth), index(index), var(var) {}

  // ---- structure ----------------------------------------------------------
  // Applies one subscript. Past the end of a fixed variable the subscript
  // acts as 0; a resizable variable grows its last dimension.
  void Index(uint32_t k);
  uint32_t GetDimsLeft() const {
    if (var == nullptr) return 0;
    const uint32_t n = var->DimCount();
    return depth < n ? n - depth : 0;
  }
  // Size of the variable's dimension k regardless of depth.
  uint32_t GetDim(uint32_t k) const { return var ? var->Dim(k) : 0; }
  // The extent: product of the dimensions from depth onwards.
  uint32_t GetElementCount() const;
  uint32_t EnsureIndex(uint32_t i) { return var ? var->EnsureIndex(i) : 0; }
  // The family plus 1 for a text cell.
  uint32_t GetKind(bool excludeInts) const;
  // The type without its width byte, plus 1 for an integer-like element.
  uint32_t GetScalarKind() const;
  // Exactly one dimension left and an 8-bit char, unsigned or signed type.
  bool IsTextCell(bool admitInts = true) const;

  // ---- reading ------------------------------------------------------------
  BVE_HOT uint64_t GetUnsigned() const {
    if (var != nullptr && depth >= var->DimCount()) return var->GetUnsigned(index, false);
    return GetUnsignedText();
  }
  BVE_HOT int64_t GetSigned(bool reinterpret) const {
    if (var != nullptr && depth >= var->DimCount()) return var->GetSigned(index, false, reinterpret);
    return GetSignedText(reinterpret);
  }
  BVE_HOT double GetFloat() const {
    if (var != nullptr && depth >= var->DimCount()) return var->GetFloat(index, false);
    return GetFloatText();
  }
  void GetString(std::string& out) const;
  std::string ToString() const;

  // ---- writing ------------------------------------------------------------
  void SetValue(const BVE_Value& value);
  void SetString(const std::string& text);
  void SetChars(const char* chars, uint32_t n);

  // ---- assignment and copies ----------------------------------------------
  // Assigns what the source designates, converting by this cell's family.
  void Assign(const BVE_Cell& source, bool grow);
  // Raw copy of `count` elements of `buffer` from `start` into the designated
  // elements; nothing when the element sizes differ.
  void CopyElements(const BVE_ElemBuffer& buffer, uint32_t start, uint32_t count, bool grow);
  // Element-wise copy between cells of one type, else Assign(source, false).
  void Copy(const BVE_Cell& source);
  // The designated variable becomes a copy of the whole of `v`, keeping its
  // own flags; the cell then designates the whole variable.
  void TakeVar(const BVE_Var& v);

  // ---- checks -------------------------------------------------------------
  // Compile-time type check of an assignment from `other` to this cell.
  bool CanAssign(const BVE_Cell& other, bool bothWays, bool mixed) const;
  bool CanAssignVar(const BVE_Var& v, bool bothWays, bool mixed) const;
  // The check itself: throws code 12 (or 2) when the assignment is not allowed.
  static void CheckAssign(uint32_t t1, uint32_t r1, bool s1, uint32_t t2, uint32_t r2, bool s2, bool mixed);
  bool Matches(const BVE_Cell& other, bool checkShape, bool compareValues) const;
  bool MatchesVar(const BVE_Var& v) const;

  // Reads of cells with dimensions left (texts) and of empty cells.
  uint64_t GetUnsignedText() const;
  int64_t GetSignedText(bool reinterpret) const;
  double GetFloatText() const;

  uint32_t depth = 0;      // subscripts applied
  uint32_t index = 0;      // linear index of the first designated element
  BVE_Var* var = nullptr;  // not owned
};
