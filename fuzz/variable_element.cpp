// Fuzz target: flowchart variable elements of a project archive. The first
// byte picks a strict or lenient archive, option bit 0 (the "macro"
// attribute) and the plain-names flag; the rest is the XML. Every
// "variable" element is loaded and turned into each of its texts, its
// initial value is written and read back (it must come back equal), and
// machine variables are made from its type and dimensions. The raw text
// also goes through the type-name and declaration readers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "expression/program/cnames.h"
#include "expression/program/declare.h"
#include "expression/program/typecodes.h"
#include "expression/program/variable.h"
#include "expression/values/types.h"

namespace {

class FuzzPorts : public bve::PortNamingTarget {
 public:
  uint32_t ParsePortRef(const std::wstring& text) const override {
    if (text.size() < 5 || text.compare(0, 4, L"PORT") != 0) return 4095;
    const uint32_t shift = text.size() > 6 ? uint32_t(text[6]) & 0x7F : 0;
    const uint32_t width = text.size() > 5 ? uint32_t(text[5]) & 0x7F : 8;
    return (uint32_t(text[4]) & 0xFFF) | (width << 17) | (shift << 24);
  }
  uint32_t RegisterMask() const override { return 0xFF; }
};

// The value Format writes must read back as the field the type keeps.
void CheckRoundTrip(const Variable& v) {
  const uint32_t type = v.GetTypeCode();
  const VariableValue value = v.GetValue();
  VariableValue back;
  back.Parse(type, value.Format(type, v.GetDimCount(), false));
  const uint32_t family = bve::Family(type);
  bool same = true;
  if (family == bve::kFamFloat) {
    same = std::isnan(value.real) ? std::isnan(back.real) : std::memcmp(&value.real, &back.real, 8) == 0;
  } else if (family == bve::kFamUnsigned && (type & 0x0FFFFFFFu) == bve::kTypeU8 && v.GetDimCount() == 1) {
    same = back.text == value.text;
  } else if (family == bve::kFamChar && ((type & bve::kFlagArray) || v.GetDimCount() == 1)) {
    same = back.text == value.text;
  } else if (family == bve::kFamChar) {
    same = uint32_t(value.number) > 0xFFFF || back.number == value.number;
  } else if (type == bve::kTypeBool) {
    same = back.number == (value.number != 0 ? 1 : 0);
  } else if (family != 0) {
    same = back.number == value.number;
  }
  if (!same) __builtin_trap();
}

void Exercise(Variable& v, bool plain) {
  BvExpanderStd ex;
  (void)v.GetDeclaration(&ex, L"");
  (void)v.GetSizeDefine(nullptr, L"$(type)_$(variable:u)_$(macro)");
  (void)v.GetSizeDefineFor(nullptr, L"", L"P", v.GetDim(0), 3);
  (void)DescribeVarType(v, true, plain);
  (void)Variable::GetTypeText(&v);
  (void)v.GetInitText(true);
  (void)v.GetElementCount();
  CheckRoundTrip(v);

  FuzzPorts ports;
  (void)MakeCPortName(&ex, L"", L"", v.GetQualifiedName(), plain, true, uint32_t(v.GetDim(0)),
                      uint32_t(v.GetDim(1)), 1, &ports);
  BVE_Var sized = BVE_CreateVarSized(0, v.GetFullTypeCode(), uint32_t(v.GetDim(0)));
  VariableValue taken;
  taken.Set(sized);
  const std::vector<int32_t> dims = v.GetDimList();
  BVE_Var data = BVE_CreateVarData(v.GetFullTypeCode(), uint32_t(dims.size()), dims.data());
  taken.Set(data);
  v.SetName(v.GetName(true), true);
}

}  // namespace

// The unit tests replay corpora through the same function under another name.
#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Small arrays keep each run fast; the limit is the machine's own check.
  static const bool limited = (bve::SetMaxElements(1u << 12), true);
  (void)limited;
  const uint8_t mode = data[0];
  const bool plain = (mode & 0x04) != 0;
  CBvArchive ar;
  if (!(mode & 0x01)) ar.SetNonStrict();
  if (ar.AttachBuffer(data + 1, size - 1, CBvArchive::kLoad)) {
    ar.SetFlags(~0u, (mode & 0x02) ? 1u : 0u);
    int guard = 0;
    try {
      while (ar.HasBlock("variable") && ++guard <= 32) {
        Variable v;
        {
          CBvArchiveBlock block(ar, "variable");
          v.Serialize(ar);
        }
        Exercise(v, plain);
      }
    } catch (const CBvArchiveException&) {
      // A strict archive refuses a missing attribute.
    }
  }

  const std::wstring text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const uint32_t type = TypeCodeFromWideText(text.substr(0, 8)) | TypeFromCName(text.substr(0, 32));
  (void)ScanNameLength(text, plain);
  std::unique_ptr<BVE_Var> var = BVE_NewVar(0, text, type);
  BVE_Var declared;
  (void)BVE_DeclareVar(declared, 1, text, type, plain);
  for (uint32_t t : {0x401u, 0x408u, 0x20000408u, 0x810u, 0x208u, 0x20000208u, 0x1020u, type}) {
    VariableValue value;
    value.Parse(t, text);
    (void)value.Format(t, 1, true);
  }
  return 0;
}
