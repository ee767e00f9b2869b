/*
 * Moves a value between a device port and an expression, and gives that transfer as C text,
 * pseudo-code, a label and simulator instructions. Select works out the mask and shift for the C
 * and pseudo-code texts, while CompileCode builds its own assignment text from the unshifted mask
 * and compiles that. CompileCode has to run before AppendCode, which hands the compiled
 * instructions on to the caller's list. The two validator methods exchange the port and the
 * expression by position, so they must keep the same order. Loading such an icon from a project
 * ends in an archive error.
 */
#include "flowchart/icons/portio.h"

#include <bit>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "base/text/numbers.h"
#include "device/picdevice.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/exprchecks.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/model/portvars.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMInputCmd, "flowline", "input");
BV_IMPLEMENT_ARCHIVE_CLASS(PMOutputCmd, "flowline", "output");

namespace bvflow {
namespace {

PMCommand* MakeInput(PMFlowline&) { return new PMInputCmd; }
PMCommand* MakeOutput(PMFlowline&) { return new PMOutputCmd; }

// Registration happens in the constructors of these two objects during static initialisation;
// nothing else here refers to them.
const IconMakerRegistration s_input(IconTypeResourceMap().at(kIconInput), &MakeInput);
const IconMakerRegistration s_output(IconTypeResourceMap().at(kIconOutput), &MakeOutput);

// "0x" and the value in upper-case hexadecimal of `digits` digits at least.
std::wstring HexText(uint32_t value, int digits) {
  std::wstring hex = bvtext::HexText(value, true);
  // Pads on the left only and never cuts: 0x3 with two digits gives "0x03", while 0x123 with two
  // digits stays "0x123".
  if (int(hex.size()) < digits) hex.insert(0, size_t(digits) - hex.size(), L'0');
  return L"0x" + hex;
}

// Counts from 0, so 0x08 gives 3. Zero gives -1, and so does a mask with bit 31 set, because it is
// negative as a signed number.
int HighestBit(int32_t mask) { return mask <= 0 ? -1 : int(std::bit_width(uint32_t(mask))) - 1; }

// The zero test is needed because countr_zero(0) is 32, which is no usable bit number; 0x40 gives
// 6.
uint32_t LowestBit(uint32_t value) { return value == 0 ? 0 : uint32_t(std::countr_zero(value)); }

// Check requirements: a "$" name, and not a constant.
constexpr uint32_t kCheckPortName = kCheckDollarName;
constexpr uint32_t kCheckNotConstant = 0x2000;
// A 32-bit literal integer.
constexpr uint32_t kLiteralInteger32 = 0x120;

}  // namespace

// An input assigns to its expression, so that has to be a valid target; an output only reads it.
// The modified flag is cleared last, so that a new icon starts unmodified whatever the calls
// before it did.
PortTransferIcon::PortTransferIcon(bool input)
    : m_input(input),
      m_port(PortRef::FromIndex(0)),
      m_expression(input ? bve::ExprMode::kTarget : bve::ExprMode::kExpression) {
  m_code.SetCommand(this, 0);
  PMCommand::SetTitle(LoadStringText(input ? txt::kInputTitle : txt::kOutputTitle));
  SetFlag(kFlagModified, false, false);
}

PortTransferIcon::~PortTransferIcon() = default;

void PortTransferIcon::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  if (archive.IsLoading()) {
    // The program makes no port input or output icon: a project holding one
    // does not load.
    ThrowArchiveError(std::string("The port ") + (m_input ? "input" : "output") + " icon \"" +
                      Utf16ToUtf8(GetTitle()) + "\" in the macro \"" + Utf16ToUtf8(LoadingMacroName()) +
                      "\" cannot be loaded: port input and output icons are not supported");
  }
  // The base has shown the store refusal; the attributes follow it.
  archive.WriteAttribute("mode", unsigned(GetMode()));
  // Bit 31 of the reference's value is dropped on storing: 0x80000012 is written as 0x12.
  archive.WriteAttribute("port", unsigned(m_port.Value() & 0x7FFFFFFFu));
  archive.WriteAttribute("mask", int(m_mask));
  archive.WriteAttribute("exp", m_expression.GetText());
}

std::wstring PortTransferIcon::GetShortText(bool lineBreak) const {
  std::wstring port;
  // The mask counts from the reference's first pin, so the offset is added to get the pin of the
  // whole port: offset 4 and mask 0x02 show pin 5. For a mask of one bit this is the pin that
  // Select puts in its shift.
  if (m_singleBit)
    port = Letter() + std::to_wstring(int64_t(m_port.GetOffset()) + HighestBit(m_mask));
  else
    port = FormatPortRef(false, m_port);
  if (m_input) return port + (lineBreak ? L" ->\n" : L" -> ") + m_expression.GetText();
  return m_expression.GetText() + (lineBreak ? L"\n-> " : L" -> ") + port;
}

std::wstring PortTransferIcon::GetTooltip(int32_t detail, const TraceItem*) const {
  switch (detail) {
    case 0: return GetCCodeFragment(0, 0);
    case 1:
      return bvflow::TitledTooltip(*this, m_input ? txt::kInputTitle : txt::kOutputTitle,
                                   GetShortText(false));
    case 2: return GetPseudoCodeFragment(0, 0);
    default: return {};
  }
}

bool PortTransferIcon::GetValidatorData(FieldChecks& checks) {
  PMCommand::GetValidatorData(checks);
  // The port goes first and the expression second; ApplyValidatorData takes them back in this
  // order.
  AddExpressionCheck(
      checks, this,
      {L"$" + FormatPortRef(false, m_port), bve::ExprMode::kTarget, kCheckPortName | kCheckNotEmpty});
  // An input must not name a constant here, since the transfer writes to it; an output may.
  // Neither may be empty.
  AddExpressionCheck(checks, this,
                     {m_expression.GetText(), m_expression.GetMode(),
                      m_input ? kCheckNotConstant | kCheckNotEmpty : kCheckNotEmpty, kLiteralInteger32});
  return true;
}

bool PortTransferIcon::ApplyValidatorData(FieldChecks& checks) {
  PMCommand::ApplyValidatorData(checks);
  std::wstring text;
  bool checked = false;
  // A field that was not checked keeps its old value, but its entry is still taken, so that the
  // next call reaches the expression.
  if (checks.TakeNext(text, checked) && checked) SetPort(ParsePortRef(text));
  if (checks.TakeNext(text, checked) && checked) m_expression.Check(text);
  return true;
}

// Works out the mask, the shift and the choice of macro form for the current port. It also
// replaces m_port with its completed form, although the method is const, so callers read the
// port's offset only after calling it.
PortTransferIcon::Selection PortTransferIcon::Select() const {
  m_port = PortRef::Complete(m_port.Value());
  const uint32_t bits = uint32_t(PortRef::GetRegisterBits());
  // Two hexadecimal digits for each started byte of the register: 8 bits give 2 digits, 12 bits
  // give 4.
  const int digits = int(2 * ((bits + 7) / 8));
  const uint32_t portMask = m_port.GetMask();
  const uint32_t registerMask = GetRegisterMask();
  const uint32_t full = (bits + 7) / 8 < 4 ? bvdev::LowMask(bits) : 0xFFFFFFFFu;
  // Without an open device every pin of the reference counts as present.
  const PMPICDevice* device = OpenTargetDeviceNow();
  const uint32_t pins = device ? device->GetPortPinMask(m_port) : portMask;
  const uint32_t mask = uint32_t(m_mask);
  const uint32_t offset = m_port.GetOffset();
  Selection s;
  // A plain transfer whose mask names only present pins widens to the whole port mask: mask 0x0F
  // with port mask 0xFF selects 0xFF. Masked and single-bit transfers keep exactly their own mask.
  s.sel = ((mask & pins) == mask && !m_masked && !m_singleBit) ? portMask : mask;
  s.sel = bvdev::Shl(s.sel, offset);
  // For a single bit the shift is the pin number in the register, taken after the offset is
  // applied: mask 0x04 at offset 4 becomes 0x40, so the shift is 6. Otherwise it is the offset
  // alone.
  s.shift = m_singleBit ? LowestBit(s.sel) : offset;
  s.maskText = HexText(m_input ? s.sel & full : s.sel, digits);
  // A port that covers only part of its register needs the mask macros even when the icon itself
  // is not masked.
  s.maskedForm = m_masked || registerMask != portMask;
  return s;
}

// Picks one of five macro forms for each direction; the single-bit test comes first and wins over
// masking. For example, a masked input into x from port B with mask 0x03 at offset 4 in an 8-bit
// register selects 0x30 and gives "x = GET_PORT_MASK_SHIFT(B,0x30,4);".
std::wstring PortTransferIcon::GetCCodeFragment(int32_t indent, int32_t) const {
  const Selection s = Select();
  const std::wstring p = Letter();
  const std::wstring shift = std::to_wstring(s.shift);
  const std::wstring c = m_expression.GetCCode(const_cast<PortTransferIcon*>(this));
  const bool shifted = m_port.GetOffset() != 0;
  std::wstring statement;
  if (m_input) {
    if (m_singleBit)
      statement = c + L" = GET_PORT_PIN(" + p + L"," + shift + L");";
    else if (s.maskedForm && !shifted)
      statement = c + L" = GET_PORT_MASK(" + p + L"," + s.maskText + L");";
    else if (s.maskedForm)
      statement = c + L" = GET_PORT_MASK_SHIFT(" + p + L"," + s.maskText + L"," + shift + L");";
    else if (!shifted)
      statement = c + L" = GET_PORT(" + p + L");";
    else
      statement = c + L" = GET_PORT_SHIFT(" + p + L"," + shift + L");";
  } else {
    // The parentheses keep the expression together as one macro argument, whatever operators it
    // holds.
    const std::wstring value = L"(" + c + L")";
    if (m_singleBit)
      statement = L"SET_PORT_PIN(" + p + L"," + shift + L"," + value + L");";
    else if (s.maskedForm && !shifted)
      statement = L"SET_PORT_MASK(" + p + L"," + s.maskText + L"," + value + L");";
    else if (s.maskedForm)
      statement = L"SET_PORT_MASK_SHIFT(" + p + L"," + s.maskText + L"," + shift + L"," + value + L");";
    else if (!shifted)
      statement = L"SET_PORT(" + p + L"," + value + L");";
    else
      statement = L"SET_PORT_SHIFT(" + p + L"," + shift + L"," + value + L");";
  }
  IndentText(statement, indent);
  return statement + L"\n";
}

std::wstring PortTransferIcon::GetPseudoCodeFragment(int32_t indent, int32_t) const {
  const std::wstring t = m_expression.GetText();
  std::wstring sentence;
  // An expression that begins with a comment gets a fixed sentence from the string table, and
  // Select is not called.
  if (t.starts_with(L"/*")) {
    sentence = LoadStringText(txt::kPortCommentPseudo);
  } else {
    const Selection s = Select();
    const std::wstring port = L"PORT" + Letter();
    const std::wstring shift = std::to_wstring(s.shift);
    const bool shifted = m_port.GetOffset() != 0;
    if (m_input) {
      if (m_singleBit)
        sentence = L"SET " + t + L" to pin " + shift + L" of " + port;
      else if (s.maskedForm && !shifted)
        sentence = L"SET " + t + L" to (" + port + L" & " + s.maskText + L")";
      else if (s.maskedForm)
        sentence = L"SET " + t + L" to ((" + port + L" & " + s.maskText + L") >> " + shift + L")";
      else if (!shifted)
        sentence = L"SET " + t + L" to " + port;
      else
        sentence = L"SET " + t + L" to (" + port + L" >> " + shift + L")";
    } else {
      const std::wstring value = L"(" + t + L")";
      if (m_singleBit)
        sentence = L"SET pin " + shift + L" of " + port + L" to " + value;
      else if (s.maskedForm && !shifted)
        sentence = L"SET pins (" + port + L" & " + s.maskText + L") to " + value;
      else if (s.maskedForm)
        sentence = L"SET pins (" + port + L" & " + s.maskText + L") to (" + value + L" << " + shift + L")";
      else if (!shifted)
        sentence = L"SET " + port + L" to " + value;
      else
        sentence = L"SET " + port + L" to (" + value + L" << " + shift + L")";
    }
  }
  // Unlike the C fragment, the sentence is returned without a line end.
  IndentText(sentence, indent);
  return sentence;
}

void PortTransferIcon::WriteCCode(CodeContext*, SourceWriter& writer, int32_t indent, int32_t extra) {
  WriteIconItem(writer, this, GetTypeId(), indent, GetCCodeFragment(indent, extra));
}

void PortTransferIcon::WritePseudoCode(CodeContext*, SourceWriter& writer, int32_t indent, int32_t extra) {
  WriteIconItem(writer, this, GetTypeId(), indent, GetPseudoCodeFragment(indent, extra));
}

// Builds an assignment in the expression language and compiles it into m_code. That list is
// cleared first, so a failed compile leaves no instructions of an earlier one behind.
bool PortTransferIcon::CompileCode(CompileContext*, std::wstring& error) {
  m_code.Clear();
  const std::wstring name = FormatPortRef(false, m_port);
  if (name.empty()) {
    error = L"The icon \"" + GetTitle() + L"\" names no port of the target device";
    return false;
  }
  const std::wstring q = L"$" + name;
  const std::wstring e = m_expression.GetText();
  // The mask is used unshifted here, because the "$" name stands for the port reference and not
  // for the whole register as in the C macros.
  const std::wstring m = bvtext::Hex0xText(uint32_t(m_mask));
  const std::wstring keep = bvtext::Hex0xText(~uint32_t(m_mask));
  if (m_input) {
    if (m_singleBit)
      m_simText = e + L" = !!((" + q + L") & " + m + L")";
    else if (m_masked)
      m_simText = e + L" = (" + q + L") & " + m;
    else
      m_simText = e + L" = " + q;
  } else {
    // An output to some pins reads the port first and keeps the others. Masked, with port 0xF0,
    // mask 0x0F and value 0x35: 0xF0 | 0x05 gives 0xF5. In the single-bit form "!!" turns a
    // nonzero value into 1, and the multiplication moves it to the mask's bit.
    if (m_singleBit)
      m_simText = q + L" = ((" + q + L") & " + keep + L") | (!!(" + e + L") * " + m + L")";
    else if (m_masked)
      m_simText = q + L" = ((" + q + L") & " + keep + L") | ((" + e + L") & " + m + L")";
    else
      m_simText = q + L" = " + e;
  }
  m_simCode.Check(m_simText);
  std::unique_ptr<BVE_InstrList> code;
  // The instructions are taken out only after a successful recompile; a null result counts as a
  // failure too.
  if (!m_simCode.RecompileFor(this) || !(code = m_simCode.TakeInstructions())) {
    error = m_simCode.GetError();
    return false;
  }
  m_code.SetMaxDepth(m_code.Append(std::move(*code), false));
  return true;
}

bool PortTransferIcon::AppendCode(CompileContext* context, BVE_InstrList& list) {
  m_code.SetCommand(this, 0);
  // The transfer is an assignment: it leaves nothing on the value stack.
  const bool leaves = LeavesValue(m_code);
  // m_code is given away here, so LeavesValue has to look at it beforehand, and CompileCode must
  // fill it again before another append.
  list.MergeSourceMap(std::move(m_code), leaves);
  return PMCommand::AppendCode(context, list);
}

bool PortTransferIcon::CheckDeviceFit(const PMPICDevice& device, PMCommand*& offender) {
  // Signed 64-bit arithmetic keeps the limit at -1 for a device with no port records, where an
  // unsigned subtraction would wrap to a huge limit. With 5 records, index 4 fits and 5 does not.
  bool fits = int64_t(m_port.GetIndex()) <= int64_t(device.GetPortRecordCount()) - 1;
  if (fits) {
    const uint32_t pins = device.GetPortPinMask(m_port);
    const uint32_t mask = uint32_t(m_mask);
    // A masked or single-bit transfer needs each pin of its mask: 0x81 on pins 0x7F leaves 0x01
    // and does not fit. A plain one is content with a single present pin. The offender is set only
    // on failure.
    fits = (m_singleBit || m_masked) ? (mask & pins) == mask : pins != 0;
  }
  if (!fits) offender = this;
  return fits;
}

void PortTransferIcon::RenameIdentifier(const std::wstring& oldName, const std::wstring& newName,
                                        uint32_t kind) {
  // Only the expression can hold a renamed identifier; the port is kept as a reference, not as
  // text. The icon counts as modified only if something was replaced.
  if (m_expression.RenameReference(oldName, newName, kind)) SetFlag(kFlagModified, true, false);
}

bool PortTransferIcon::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first,
                                         int32_t second) {
  if (!m_expression.SwapCallArguments(macro, countOnly, first, second)) return false;
  SetFlag(kFlagModified, true, false);
  return true;
}

void PortTransferIcon::CollectVarUsage(const bve::ComponentView* component, bool skip, VarUsageSink* usage) {
  // m_input is passed along because the expression is assigned to by an input and read by an
  // output. The port itself is not reported.
  if (!skip) m_expression.CollectUsage(component, this, m_input, usage);
}

}  // namespace bvflow
