// The C texts of a flowchart variable: declaration and "#define" lines,
// size defines and C names.
#include <string_view>

#include "base/text/names.h"
#include "base/text/numbers.h"
#include "expression/program/cnames.h"
#include "expression/program/typecodes.h"
#include "expression/program/variable.h"
#include "expression/program/varnames.h"
#include "expression/values/types.h"

using namespace bve;

namespace {

bool EndsWith(const std::wstring& text, std::wstring_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::wstring bve::CleanDescription(const std::wstring& text) {
  std::wstring out = text;
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  bvtext::ReplaceAll(out, L"/*", L"/+");
  bvtext::ReplaceAll(out, L"*/", L"+/");
  return out;
}

std::wstring bve::CommentSafeText(const std::wstring& text) {
  std::wstring out = CleanDescription(text);
  for (wchar_t& c : out)
    if (c == L'\n' || c == L'\r') c = L' ';
  // A backslash at the end of the line, also behind blanks or as the
  // trigraph "??/", would join the next line to the comment.
  for (;;) {
    if (!out.empty() && std::wstring_view(L" \t\v\f\\").find(out.back()) != std::wstring_view::npos)
      out.pop_back();
    else if (EndsWith(out, L"?\?/"))
      out.resize(out.size() - 3);
    else
      break;
  }
  return out;
}

std::wstring Variable::CName(BvExpanderStd* expander, const std::wstring& nameTemplate,
                             const std::wstring& prefix, bool sizeForm, int32_t suffix) const {
  std::wstring owner, name, subscript;
  SplitVariableRef(GetQualifiedName(), owner, name, subscript);
  return MakeCName(expander, nameTemplate, prefix, owner, name, sizeForm, suffix);
}

std::wstring Variable::GetCName(BvExpanderStd* expander, const std::wstring& nameTemplate,
                                const std::wstring& prefix, bool sizeForm) const {
  return CName(expander, nameTemplate, prefix, sizeForm, 0);
}

std::wstring Variable::GetDeclaration(BvExpanderStd* expander, const std::wstring& nameTemplate) const {
  if (IsDollarName()) return {};
  std::wstring c = CName(expander, nameTemplate, L"", false, 0);
  const std::wstring init = GetInitText(true);
  const std::wstring comment = CommentSafeText(GetDescription());
  if (m_isConst) {
    std::wstring text = L"#define " + c;
    text += m_typeCode == kTypeString ? L" " + init : L" (" + init + L")";
    if (!comment.empty()) text += L" // " + comment;
    return text + L"\n";
  }
  std::wstring owner, name, subscript;
  SplitVariableRef(GetQualifiedName(), owner, name, subscript);
  if (m_typeCode == kTypeString && !m_owner.empty() && bvtext::SameName(name, L"Return")) c = L"*" + c;
  for (uint32_t i = 0; i < m_dimCount; ++i)
    c += L"[" + (m_dimCount == 1 ? CName(expander, nameTemplate, L"", true, 0) : bvtext::DecimalText(Dims()[i])) + L"]";
  if (m_isInit) c += m_typeCode == kTypeString ? L" = " + init : L" = (" + init + L")";
  c += L";";
  if (!comment.empty()) c += L" // " + comment;
  c += L"\n";
  std::wstring type = CTypeOfVar(m_typeCode);
  if (m_owner.empty()) type = L"BV_GLOBAL " + type;
  return type + L" " + c;
}

std::wstring Variable::GetSizeDefine(BvExpanderStd* expander, const std::wstring& nameTemplate) const {
  const bool stringConstant = m_isConst && m_dimCount == 0 && m_extra && m_extra->setInit.find(L'"') != std::wstring::npos;
  if (m_dimCount == 0 && !stringConstant) return {};
  const int64_t size = m_isConst ? int64_t(m_extra ? m_extra->value.text.size() : 0) : Dims()[0];
  return L"#define " + CName(expander, nameTemplate, L"", true, 0) + L" " + bvtext::DecimalText(size) + L"\n";
}

std::wstring Variable::GetSizeDefineFor(BvExpanderStd* expander, const std::wstring& nameTemplate,
                                        const std::wstring& prefix, int32_t size, int32_t index) const {
  if (size == 0) return {};
  return L"#define " + CName(expander, nameTemplate, prefix, true, index) + L" " + bvtext::DecimalText(size) + L"\n";
}

std::wstring DescribeVarType(const Variable& variable, bool pointerFlag, bool varies) {
  const uint32_t dimCount = variable.GetDimCount();
  const uint32_t type = variable.GetFullTypeCode() & ~kFlagByRef;
  if (type == 0) return L"void";
  const bool arrayForm = dimCount > 0 && !(type == kTypeString && dimCount == 1);
  std::wstring text;
  if (arrayForm) {
    if (pointerFlag) text += L"POINTER to ";
    text += bvtext::DecimalText(dimCount) + L"D ARRAY ";
  }
  auto baseName = [&](uint32_t t) -> std::wstring {
    switch (t) {
      case kTypeBool: return L"boolean";
      case kTypeU8: return L"byte";
      case kTypeU16: return L"unsigned integer";
      case kTypeU32: return L"unsigned long";
      case kTypeS16: return L"signed integer";
      case kTypeS32: return L"signed long";
      case kTypeFloat: return L"float";
      case kTypeHandle: return L"object handle";
      case kTypeString:
        if (arrayForm) return L"char";
        if (varies) return L"string (LENGTH varies based on macro call)";
        return L"string (LENGTH " + bvtext::DecimalText(variable.GetDim(0)) + L")";
      default: return {};
    }
  };
  std::wstring base = baseName(type);
  if (base.empty()) base = baseName(type & ~kFlagArray);
  text += base;
  if (arrayForm) {
    text += L" LENGTH";
    if (dimCount > 1) text += L"S";
    text += L" ";
    for (uint32_t i = 0; i < dimCount; ++i) {
      if (i) text += L", ";
      text += bvtext::DecimalText(variable.GetDim(i));
    }
  }
  return text;
}
