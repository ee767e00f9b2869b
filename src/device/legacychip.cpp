/*
 * Reads a chip description in INI form into one program-wide LegacyChip record, then writes that
 * record out as an XML device description. The reader goes through the file section by section and
 * stops at the first key that is missing or out of bounds, leaving the state partly filled, so the
 * writer belongs after a read that returned an empty text. The register width has to be set before
 * the read: it sizes the interrupt masks, scales the configuration count and bounds the pin bits.
 * Edge masks arrive in compact numbering and are spread to port numbering once per interrupt, the
 * form the writer expects.
 */
#include "base/text/numbers.h"
#include "device/legacychip.h"

#include <functional>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "device/inifile.h"
#include "device/numtext.h"

namespace bvdev {

namespace {

// Keys of the [Code] section in the order of LegacyChip::code. The CodeIndex values are positions
// in this list, so inserting or moving a key means renumbering them and adjusting
// kLegacyCodeCount.
const wchar_t* const kCodeKeys[kLegacyCodeCount] = {
    L"Directives",   L"MainStart",     L"MainEnd",         L"IntStart",      L"IntEnd",
    L"Initialise",   L"IntInit",       L"IntHandler",      L"InputCmdFull",  L"InputCmdOneBit",
    L"InputCmdMask", L"OutputCmdFull", L"OutputCmdOneBit", L"OutputCmdMask", L"DelayCmdS",
    L"DelayCmdMs",   L"DelayCmdUs",    L"WdtDelayCmdS",    L"WdtDelayCmdMs", L"InitialPortLetter",
    L"ConfigData"};
// Positions in kCodeKeys of the texts that WriteLegacyChipXml puts into the description. The other
// keys have no name here, but the reader still requires them.
enum CodeIndex {
  kDirectives = 0,
  kMainStart = 1,
  kMainEnd = 2,
  kIntStart = 3,
  kIntEnd = 4,
  kInitialise = 5,
  kIntInit = 6,
  kConfigData = 20
};

constexpr int kMaxOptionTables = BvDeviceInterrupt::kMaxOptionTables;
constexpr int kMaxOptionEntries = BvDeviceInterrupt::kMaxOptionEntries;

// NOTFOUND is the default handed to GetString, so a missing key and a key whose value is that
// word, in either case, count as the same. A key that is present but empty is not "not found".
bool IsNotFound(const std::wstring& s) { return bvsys::AsciiEqualNoCase(s, L"NOTFOUND"); }

// Builds the numbered keys of the file: prefix "Opt", number 3 and suffix "Cnt" give "Opt3Cnt".
std::wstring Numbered(const wchar_t* prefix, int64_t n, const wchar_t* suffix = L"") {
  return prefix + bvtext::DecimalText(n) + suffix;
}

// An element name the XML writer can carry as it stands.
bool IsElementName(const std::wstring& s) {
  // Only lower-case letters pass because the names come from text that ReadLegacyDefines has
  // already lowered. "spi2" is accepted; "2spi" is not, since an XML name cannot start with a
  // digit.
  if (s.empty() || s.size() > 64 || !(s[0] >= L'a' && s[0] <= L'z')) return false;
  for (wchar_t c : s) {
    if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) return false;
  }
  return true;
}

int RegisterBits() { return LegacyChipState().registerBytes * 8; }

// The interrupt record sized for the converter's register width.
BvDeviceInterrupt NewInterrupt() {
  // The record's own constructor goes by the program's register width, which need not be the
  // converter's, so both masks are sized again here. With 2 register bytes each gets 2 * 32 = 64
  // bytes.
  BvDeviceInterrupt irq;
  size_t bytes = static_cast<size_t>(LegacyChipState().registerBytes) * BvDeviceInterrupt::kMaskPorts;
  irq.risingMask.assign(bytes, 0);
  irq.fallingMask.assign(bytes, 0);
  return irq;
}

// Compact edge masks: numbers split at ",; :|", one low byte each.
void ReadEdgeMask(const std::wstring& text, std::vector<uint8_t>& mask) {
  // "out" counts the bytes stored and "pos" walks the text. Numbers beyond the end of the mask are
  // dropped, and bytes the text doesn't reach keep their zero.
  size_t out = 0, pos = 0;
  while (pos < text.size() && out < mask.size()) {
    size_t end = text.find_first_of(L",; :|", pos);
    if (end == std::wstring::npos) end = text.size();
    // Neighbouring separators leave an empty piece, which is skipped and stores no byte: "3, 128"
    // gives the two bytes 3 and 128.
    if (end > pos) {
      int32_t v = 0;
      ParseNumber(text.substr(pos, end - pos), v);
      // Only the low 8 bits are kept, so 300 is stored as 44.
      mask[out++] = static_cast<uint8_t>(v);
    }
    pos = end + 1;
  }
}

}  // namespace

// The record is built on the first call and lives until the program ends. A new read assigns over
// it in place, so references to the record itself stay valid, while references into its vectors do
// not. Access is not locked.
LegacyChip& LegacyChipState() {
  static LegacyChip state;
  return state;
}

// The target changes only when the key exists; on false it keeps its former text.
bool ReadLegacyCode(std::wstring& target, const std::wstring& key, const IniFile& file) {
  std::wstring text = file.GetString(L"Code", key, L"NOTFOUND");
  if (IsNotFound(text)) return false;
  // The file holds a line break as the two characters backslash and n, and a tab as backslash and
  // t. Every such pair is replaced, wherever it stands in the text.
  bvtext::ReplaceAll(text, L"\\n", L"\n");
  bvtext::ReplaceAll(text, L"\\t", L"\t");
  target = text;
  return true;
}

// Reads Define1, Define2 and so on up to the first number that is missing, so a gap ends the list.
// Every line is stored as it stands; those starting with "#define BV_" are also taken apart for
// the EEPROM and peripheral settings. For example "#define BV_SPI_0_SDO_PORT PORTC" sets port 2 on
// channel 0 of "spi".
void ReadLegacyDefines(const IniFile& file) {
  LegacyChip& c = LegacyChipState();
  for (int i = 1;; ++i) {
    std::wstring text = file.GetString(L"Defines", Numbered(L"Define", i), L"NOTFOUND");
    if (IsNotFound(text)) return;
    AddLegacyDefine(text);
    if (text.compare(0, 11, L"#define BV_") != 0) continue;
    std::vector<std::wstring> words;
    // 11 is the length of "#define BV_". Lowering the rest lets the comparisons below, and the
    // port letter arithmetic, deal with one case only.
    SplitWords(bvsys::AsciiLowerText(text.substr(11)), words);
    // A define without a value is of no use here, but it is already in the stored list.
    if (words.size() < 2) continue;
    const std::wstring& name = words[0];
    const std::wstring& value = words[1];
    // The two EEPROM names are handled first because they have two parts, not the four a
    // peripheral needs. Values stay text, and a repeated define replaces the earlier one.
    if (name == L"ee_size") {
      c.eeSize = value;
      c.hasEeSize = true;
      continue;
    }
    if (name == L"ee_type") {
      c.eeType = value;
      c.hasEeType = true;
      continue;
    }
    // Splits the name at each underscore and keeps empty pieces, so a doubled underscore counts as
    // a part of its own and is rejected by the checks below if it falls on the channel.
    std::vector<std::wstring> parts;
    for (size_t pos = 0;;) {
      size_t end = name.find(L'_', pos);
      parts.push_back(name.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos));
      if (end == std::wstring::npos) break;
      pos = end + 1;
    }
    // The first part becomes an XML element name, hence the check. "adc" is left out because the
    // writer makes its own element of that name from the [Device] keys.
    if (parts.size() != 4 || parts[0] == L"adc" || !IsElementName(parts[0])) continue;
    // At most two digits can't overflow the sum below. Channels run from 0 to 15, and "7" and "07"
    // mean the same one.
    if (parts[1].empty() || parts[1].size() > 2 || !IsAllDigits(parts[1])) continue;
    int number = 0;
    for (wchar_t d : parts[1]) number = number * 10 + (d - L'0');
    if (number > 15) continue;
    if (parts[3] == L"port") {
      // The last letter of the value gives the port: "portc" yields 'c' - 'a' = 2. A value ending
      // in a digit gives a negative number, which the writer leaves out.
      c.peripherals[parts[0]][number].port = value.back() - L'a';
    } else if (parts[3] == L"pin") {
      int32_t pin = 0;
      for (wchar_t d : value) {
        if (d < L'0' || d > L'9') break;
        pin = pin * 10 + (d - L'0');
        // Stops long digit strings before the 32-bit number can overflow.
        if (pin > 100000) break;
      }
      c.peripherals[parts[0]][number].pin = pin;
    }
  }
}

// Fills one table of an interrupt: "interrupt" counts from 0, "table" from 1 as in the file.
// Entries are appended, so the table has to be empty beforehand. On false the table may hold the
// entries read so far.
bool ReadLegacyOptionTable(const std::wstring& section, const IniFile& file, int interrupt, int table) {
  BvDeviceInterrupt& irq = LegacyChipState().interrupts[static_cast<size_t>(interrupt)];
  BvDeviceInterrupt::OptionTable& out = irq.optionTables[static_cast<size_t>(table - 1)];
  out.name = file.GetString(section, Numbered(L"Opt", table), L"NOTFOUND");
  if (IsNotFound(out.name)) return false;
  int32_t count = file.GetInt(section, Numbered(L"Opt", table, L"Cnt"), 0);
  if (count < 1 || count > kMaxOptionEntries) return false;
  for (int32_t e = 1; e <= count; ++e) {
    // Entry 3 of table 2 has its name under "Opt2_3" and its value under "Opt2_3Val"; both must
    // exist.
    std::wstring key = Numbered(L"Opt", table, L"_") + bvtext::DecimalText(e);
    BvDeviceInterrupt::OptionEntry entry{file.GetString(section, key, L"NOTFOUND"),
                                         file.GetString(section, key + L"Val", L"NOTFOUND")};
    if (IsNotFound(entry.name) || IsNotFound(entry.value)) return false;
    out.entries.push_back(std::move(entry));
  }
  return true;
}

// Fills a record that must already stand at this index with its masks sized, as NewInterrupt makes
// it. On false the record stays in the state, partly filled and with its masks possibly still in
// compact numbering.
bool ReadLegacyInterrupt(const std::wstring& section, int index, const IniFile& file) {
  BvDeviceInterrupt& irq = LegacyChipState().interrupts[static_cast<size_t>(index)];
  irq.ident = section;
  irq.name = file.GetString(section, L"Name", L"NOTFOUND");
  if (IsNotFound(irq.name)) return false;
  int32_t tables = file.GetInt(section, L"OptCnt", 0);
  // The count later serves as the bound for indexing optionTables, a fixed array of 8, so it is
  // checked before anything uses it.
  if (tables < 0 || tables > kMaxOptionTables) return false;
  irq.optionTableCount = tables;
  // The role numbers are not checked against the table count. WriteInterrupt merely compares them
  // with table numbers, so one beyond the last table matches nothing.
  irq.edgeTable = file.GetInt(section, L"EdgeOpt", 0);
  irq.prescaleTable = file.GetInt(section, L"PrescaleOpt", 0);
  irq.bitCountTable = file.GetInt(section, L"BitCountOpt", 0);
  irq.postscaleTable = file.GetInt(section, L"PostScaleOpt", 0);
  irq.rolloverTable = file.GetInt(section, L"RolloverOpt", 0);
  // A missing key gives 256. An explicit 0 makes the writer leave out the whole timer element.
  irq.timerOverflow = file.GetInt(section, L"MaxTimerOverflow", 256);
  for (int t = 1; t <= tables; ++t) {
    if (!ReadLegacyOptionTable(section, file, index, t)) return false;
  }
  // Map pins name compact bits of the masks: no more than the masks hold.
  int32_t regs = file.GetInt(section, L"MapRegCnt", 0);
  // With 1 register byte the masks hold 32 bytes, so up to 256 map pins are allowed.
  if (regs < 0 || regs > static_cast<int32_t>(irq.GetMaskBufferSize() * 8)) return false;
  for (int32_t k = 0; k < regs; ++k) {
    std::wstring text = file.GetString(section, Numbered(L"MapMask", k), L"");
    // A skipped entry still uses up its number: with B4, NULL and B5 under MapMask0 to MapMask2,
    // the pins get the compact positions 0 and 2.
    if (text.empty() || bvsys::AsciiEqualNoCase(text, L"NULL")) continue;
    wchar_t letter = text[0];
    // Ports go from 'A' to the sixth character after 'Z', which makes 32 of them, as many as
    // kMaskPorts. Lower-case letters lie beyond that range and are skipped.
    if (letter < L'A' || letter > L'Z' + 6) continue;
    int32_t bit = 0;
    // Reads the digits after the letter and ignores what follows them; a letter alone means bit 0.
    // The limit on "bit" keeps the number from overflowing.
    for (size_t i = 1; i < text.size() && text[i] >= L'0' && text[i] <= L'9' && bit < 1000000; ++i) {
      bit = bit * 10 + (text[i] - L'0');
    }
    BvDeviceInterrupt::MapPin pin;
    // Packs the port index into the low bits and the register width from bit 17 up. Port B with
    // 8-bit registers gives 1 | (8 << 17) = 0x100001.
    pin.port =
        PortRef::Raw(static_cast<uint32_t>(letter - L'A') | (static_cast<uint32_t>(RegisterBits()) << 17));
    pin.bit = bit;
    pin.ident = k;
    irq.pinMap.push_back(pin);
  }
  ReadEdgeMask(file.GetString(section, L"REMask", L""), irq.risingMask);
  ReadEdgeMask(file.GetString(section, L"FEMask", L""), irq.fallingMask);
  irq.changeConfig = file.GetInt(section, L"ConfOpt", 0);
  irq.extendedRange = file.GetInt(section, L"ExtTmrRange", 0);
  irq.handlerCode = file.GetString(section, L"HandlerCode", L"");
  irq.enableCode = file.GetString(section, L"EnableCode", L"");
  irq.disableCode = file.GetString(section, L"DisableCode", L"");
  // Comes after the pin map and both masks are read, since it moves each compact bit to the port
  // bit its pin names. It must run once only: a second pass would take port-numbered bits for
  // compact ones.
  irq.SpreadIocMasks();
  return true;
}

}  // namespace bvdev

using namespace bvdev;

// Rounds up to whole bytes within 1 to 4: 12 bits give 2 bytes, 0 gives 1 and 40 gives 4. Call it
// before ReadLegacyChipIni and not between reading and writing, because the masks and the
// configuration count are already laid out for the width in force during the read.
void SetLegacyRegisterBits(int bits) {
  LegacyChipState().registerBytes = bits <= 0 ? 1 : bits > 32 ? 4 : (bits + 7) / 8;
}

int GetLegacyDefineCount() { return static_cast<int>(LegacyChipState().defines.size()); }

// Returns the 0-based index of the new line; duplicates are kept.
int AddLegacyDefine(const std::wstring& text) {
  LegacyChipState().defines.push_back(text);
  return GetLegacyDefineCount() - 1;
}

// The state is cleared before the file is opened, so even a file that cannot be loaded wipes the
// previous chip. Limits are checked before the loops that depend on them, and the first failure
// ends the read.
std::wstring ReadLegacyChipIni(const std::string& path, const std::wstring& default_name) {
  LegacyChip& c = LegacyChipState();
  // The width is set by the caller, not by the file, so it is carried over the reset.
  const int32_t registerBytes = c.registerBytes;
  c = LegacyChip();
  c.registerBytes = registerBytes;
  // -1 marks a configuration value the file doesn't give. A new record has 0 there, which the
  // writer would take for a given value.
  c.configValues.fill(-1);

  IniFile ini;
  if (!ini.Load(path)) return L"File:" + Utf8ToUtf16(path);
  // The ":" is added even without a detail, so a failure text is never empty and can't be mistaken
  // for success.
  auto fail = [](const std::wstring& name, const std::wstring& detail) { return name + L":" + detail; };
  auto str = [&](const wchar_t* section, const std::wstring& key, const std::wstring& def) {
    return ini.GetString(section, key, def);
  };
  auto num = [&](const wchar_t* section, const std::wstring& key, int32_t def) {
    return ini.GetInt(section, key, def);
  };

  c.chipName = str(L"Device", L"ChipName", default_name);
  c.altName = str(L"Device", L"AltChipName", L"");
  c.product = str(L"Device", L"QuorvantProduct", L"PIC");
  c.family = str(L"Device", L"Family", L"");
  c.pinCount = num(L"Device", L"Pins", 0);
  if (c.pinCount <= 0) return fail(L"Pins", L"");
  if (c.pinCount > kLegacyMaxPins) return fail(L"Pins", L"more than " + bvtext::DecimalText(kLegacyMaxPins));
  c.portCount = num(L"Device", L"Ports", 0);
  if (c.portCount <= 0) return fail(L"Ports", L"");
  if (c.portCount > kLegacyMaxPorts) return fail(L"Ports", L"more than " + bvtext::DecimalText(kLegacyMaxPorts));
  int32_t words = num(L"Device", L"ConfigCount", 0);
  if (words <= 0) return fail(L"ConfigCount", L"");
  // The product is formed in 64 bits so that a huge count can't wrap around below the limit. With
  // 2 register bytes, 9 words make 18 and fit, while 10 make 20 and are refused.
  if (static_cast<int64_t>(words) * c.registerBytes > kLegacyMaxConfigWords) {
    return fail(L"ConfigCount", L"more than " + bvtext::DecimalText(kLegacyMaxConfigWords));
  }
  // From here on the count is in units of one byte, and the writer emits one "word" element for
  // each unit.
  c.configCount = words * c.registerBytes;
  std::wstring address = str(L"Device", L"ConfigAddress", L"NOTFOUND");
  // The prefix must be a lower-case "0x"; "0X" is refused, and so is a missing key.
  if (address.compare(0, 2, L"0x") != 0) return fail(L"ConfigAddress", L"Not hex");
  if (!ParseHex8(address.substr(2), c.configAddress)) return fail(L"ConfigAddress", L"Bad hex");
  c.adcPins = num(L"Device", L"ADCPins", 0);
  if (c.adcPins < 0 || c.adcPins > kLegacyMaxAdcChannels) {
    return fail(L"ADCPins", L"more than " + bvtext::DecimalText(kLegacyMaxAdcChannels));
  }
  // The ADC resolution is required only for a chip with ADC pins; otherwise it stays 0.
  if (c.adcPins > 0) {
    c.adcBits = num(L"Device", L"ADCBits", 0);
    if (c.adcBits == 0) return fail(L"ADCPins", L"");
  }
  c.adcType = num(L"Device", L"ADCType", 0);
  c.maxClock = num(L"Device", L"MaxClock", 0);
  if (c.maxClock == 0) return fail(L"MaxClock", L"");
  c.prescalerBits = num(L"Device", L"PrescalerBits", 0);
  c.clockDivider = num(L"Device", L"ClockDivider", 0);
  // Only package type 1 has pins on four sides. Any other value, or no key, means two.
  c.twoSided = num(L"Device", L"DefaultPackageType", 0) != 1;
  c.icdClockPort = num(L"ICD", L"ClockPort", 1);
  c.icdClockPin = num(L"ICD", L"ClockPin", 6);
  c.icdDataPort = num(L"ICD", L"DataPort", 1);
  c.icdDataPin = num(L"ICD", L"DataPin", 7);

  // Pins are numbered from 1 in the file and stored from 0, and each one needs a name.
  for (int i = 1; i <= c.pinCount; ++i) {
    std::wstring key = Numbered(L"Pin", i);
    std::wstring name = str(L"Pins", key, L"NOTFOUND");
    if (IsNotFound(name)) return fail(L"Pins", key);
    c.pinNames.push_back(name);
  }
  for (int i = 1; i <= c.pinCount; ++i) {
    std::wstring key = Numbered(L"PortPin", i);
    std::wstring text = str(L"Ports", key, L"FFFF");
    uint32_t v = 0;
    LegacyChip::PinPort pin;
    // The high byte is the port and the low byte the bit: "0105" is port 1, bit 5. "FFFF", a
    // missing key or unreadable hex leaves the pin with port 4095, meaning none.
    if (!bvsys::AsciiEqualNoCase(text, L"FFFF") && ParseHexText(text, v)) {
      // The bit must lie inside a register: with 8-bit registers "0107" passes and "0108" fails
      // the read.
      if ((v & 0xFF) >= static_cast<uint32_t>(8 * c.registerBytes)) return fail(L"Ports", key);
      pin.port = (v >> 8) & 0xFF;
      pin.bit = v & 0xFF;
    }
    // Added for pins without a port too, because the writer uses one index for both pinNames and
    // pinPorts.
    c.pinPorts.push_back(pin);
  }
  for (int i = 0; i < c.portCount; ++i) {
    std::wstring key = Numbered(L"PortMask", i);
    std::wstring text = str(L"PortMasks", key, L"NOTFOUND");
    if (IsNotFound(text)) return fail(L"PortMasks", key);
    uint32_t mask = 0;
    if (!ParseHexText(text, mask)) return fail(L"PortMasks", key + L" bad hex");
    c.portMasks.push_back(mask);
  }
  // The writer compares these values with 0-based positions in pinNames.
  for (int i = 0; i < c.adcPins; ++i) c.adcChannelPins.push_back(num(L"ADCPins", Numbered(L"ADC", i), 0));
  ReadLegacyDefines(ini);
  for (int i = 0; i < kLegacyCodeCount; ++i) {
    if (!ReadLegacyCode(c.code[static_cast<size_t>(i)], kCodeKeys[i], ini)) return fail(kCodeKeys[i], L"");
  }
  c.generalInit = str(L"Interrupts", L"GeneralInit", L"NOTFOUND");
  // Taken as it stands: "\n" and "\t" are turned into characters only in
  // the texts of [Code].
  if (IsNotFound(c.generalInit)) return fail(L"GeneralInit", L"");
  int32_t count = num(L"Interrupts", L"Count", 0);
  if (count < 0 || count > kLegacyMaxInterrupts) {
    return fail(L"Interrupts", L"more than " + bvtext::DecimalText(kLegacyMaxInterrupts));
  }
  for (int i = 1; i <= count; ++i) {
    // The [Interrupts] section lists section names under the keys "1", "2" and so on; each named
    // section describes one interrupt.
    std::wstring section = str(L"Interrupts", bvtext::DecimalText(i), L"NOTFOUND");
    if (IsNotFound(section)) return fail(L"Interrupts", bvtext::DecimalText(i));
    // The record is appended first because ReadLegacyInterrupt and ReadLegacyOptionTable reach it
    // through its index in the state.
    c.interrupts.push_back(NewInterrupt());
    if (!ReadLegacyInterrupt(section, static_cast<int>(c.interrupts.size()) - 1, ini)) {
      return fail(L"Interrupts", bvtext::DecimalText(i) + L" bad section");
    }
  }
  c.configOverride = num(L"Device", L"ConfigOverride", 0) != 0;
  // All 18 slots are read whatever the count is; absent ones get -1 and an empty name.
  for (int i = 0; i < kLegacyMaxConfigWords; ++i) {
    c.configValues[static_cast<size_t>(i)] = num(L"Config", bvtext::DecimalText(i), -1);
    c.configNames[static_cast<size_t>(i)] = str(L"Config", Numbered(L"Name", i), L"");
  }
  // Negative values become 0, which the writer treats as no fixed clock.
  c.clockOverride = std::max(num(L"Device", L"ClockOverrideValue", 0), 0);
  c.programmer = str(L"Device", L"ProgrammerOverride", L"");
  c.progSwitches = str(L"Device", L"ProgSwitchesOverride", L"");
  c.extraLinker = str(L"Device", L"ExtraLinkerParams", L"");
  c.reformerFile = str(L"Device", L"CodeReformerFile", L"");
  return std::wstring();
}

namespace {

// Writes one element, with its attributes written by `body`, at a dotted
// path below the current block.
void WriteElement(CBvArchive& ar, const std::vector<const char*>& path, const std::function<void()>& body) {
  // Blocks must nest, so they are closed in the reverse order of opening. The body runs while the
  // innermost one is open, which puts its attributes there.
  for (const char* name : path) ar.BeginBlock(name);
  body();
  for (auto it = path.rbegin(); it != path.rend(); ++it) ar.EndBlock(*it);
}

// Turns the INI placeholders into the $(name) form: "%c" becomes "$(clkhz)". The text is taken by
// value, so the state keeps the original.
std::wstring CodeItem(std::wstring text) {
  bvtext::ReplaceAll(text, L"%c", L"$(clkhz)");
  bvtext::ReplaceAll(text, L"%s", L"$(clkdv)");
  return text;
}

// The masks must be in port numbering, and register_bytes must be the width they were laid out
// with.
void WriteInterrupt(CBvArchive& ar, const BvDeviceInterrupt& irq, int register_bytes) {
  CBvArchiveBlock block(ar, "interrupt");
  ar.WriteAttribute("ident", irq.ident);
  ar.WriteAttribute("name", irq.name);
  ar.WriteAttribute("handler", irq.handlerCode);
  ar.WriteAttribute("enable", irq.enableCode);
  ar.WriteAttribute("disable", irq.disableCode);
  if (irq.timerOverflow != 0) {
    WriteElement(ar, {"timer"}, [&] {
      ar.WriteAttribute("overflow", irq.timerOverflow);
      ar.WriteAttribute("extrange", irq.extendedRange);
    });
  }
  // Without a change configuration the masks are not written, even if bits are set in them.
  if (irq.changeConfig != 0) {
    CBvArchiveBlock ioc(ar, "ioc");
    ar.WriteAttribute("config", irq.changeConfig);
    for (const auto& edge : {std::pair{"rising", &irq.risingMask}, std::pair{"falling", &irq.fallingMask}}) {
      const char* name = edge.first;
      const std::vector<uint8_t>* mask = edge.second;
      for (int port = 0; port < BvDeviceInterrupt::kMaskPorts; ++port) {
        // Gathers one port's bytes, lowest first. With 2 register bytes port 1 owns bytes 2 and 3;
        // if they hold 0x01 and 0x80, the word is 0x8001.
        uint32_t word = 0;
        for (int b = 0; b < register_bytes && b < 4; ++b) {
          size_t at = static_cast<size_t>(port * register_bytes + b);
          if (at < mask->size()) word |= static_cast<uint32_t>((*mask)[at]) << (8 * b);
        }
        // Ports without a selected bit get no element.
        if (word == 0) continue;
        WriteElement(ar, {name}, [&] {
          ar.WriteAttribute("port", port);
          ar.WriteAttribute("mask", bvtext::Hex0xText(word, true));
        });
      }
    }
  }
  if (!irq.pinMap.empty()) {
    CBvArchiveBlock map(ar, "map");
    for (const BvDeviceInterrupt::MapPin& pin : irq.pinMap) {
      WriteElement(ar, {"pin"}, [&] {
        ar.WriteAttribute("ident", pin.ident);
        ar.WriteAttribute("port", static_cast<int>(pin.port.GetIndex()));
        ar.WriteAttribute("bit", pin.bit);
      });
    }
  }
  if (irq.optionTableCount > 0) {
    CBvArchiveBlock options(ar, "options");
    for (int t = 1; t <= irq.optionTableCount && t <= BvDeviceInterrupt::kMaxOptionTables; ++t) {
      // The element name tells the reader the role of a table. The tests run in sequence and the
      // last match wins, so a table set as both edge and rollover is written as "rollover".
      const char* element = "option";
      if (t == irq.edgeTable) element = "edge";
      if (t == irq.bitCountTable) element = "bitcount";
      if (t == irq.prescaleTable) element = "prescale";
      if (t == irq.postscaleTable) element = "postscale";
      if (t == irq.rolloverTable) element = "rollover";
      const BvDeviceInterrupt::OptionTable& table = irq.optionTables[static_cast<size_t>(t - 1)];
      CBvArchiveBlock tb(ar, element);
      ar.WriteAttribute("name", table.name);
      for (const BvDeviceInterrupt::OptionEntry& e : table.entries) {
        WriteElement(ar, {"entry"}, [&] {
          ar.WriteAttribute("name", e.name);
          ar.WriteAttribute("value", e.value);
        });
      }
    }
  }
}

}  // namespace

// Works from the state alone and does not change it. File access and the root name are set up
// before the archive is opened, and the inner scopes end their blocks before Close.
bool WriteLegacyChipXml(const std::string& path) {
  const LegacyChip& c = LegacyChipState();
  CBvArchive ar;
  ar.EnableFileAccess();
  ar.SetRootName(L"qvd");
  if (!ar.Open(path, CBvArchive::kStore)) return false;
  {
    CBvArchiveBlock device(ar, "device");
    ar.WriteAttribute("product", c.product);
    // Without a family the first three characters of the chip name stand in; a shorter name is
    // used whole.
    ar.WriteAttribute("family", c.family.empty() ? c.chipName.substr(0, 3) : c.family);
    ar.WriteAttribute("name", c.chipName);
    ar.WriteAttribute("namealt", c.altName);
    ar.WriteAttribute("bits", 8 * c.registerBytes);
    WriteElement(ar, {"clock"}, [&] {
      ar.WriteAttribute("max_speed", c.maxClock);
      ar.WriteAttribute("master_divider", c.clockDivider);
      ar.WriteAttribute("prescale_bits", c.prescalerBits);
      if (c.clockOverride > 0) ar.WriteAttribute("fixed", c.clockOverride);
      // The default clock is half the maximum. Halving the unsigned value keeps the result right
      // for a clock above 2147483647 that is held as a negative number.
      ar.WriteAttribute("default", static_cast<int32_t>(static_cast<uint32_t>(c.maxClock) / 2));
    });
    {
      CBvArchiveBlock config(ar, "configuration");
      ar.WriteAttribute("address", bvtext::Hex0xText(c.configAddress));
      ar.WriteAttribute("locked", c.configOverride ? 1 : 0);
      // Looks at all 18 slots, not only those written below. A single given value anywhere
      // switches off the 0xffff default for every word, and slots without a value are then written
      // from their -1.
      bool any = false;
      for (int32_t v : c.configValues) any = any || v >= 0;
      if (c.configCount > 0) {
        CBvArchiveBlock format(ar, "format");
        for (int i = 0; i < c.configCount && i < kLegacyMaxConfigWords; ++i) {
          WriteElement(ar, {"word"}, [&] {
            uint32_t v = any ? static_cast<uint32_t>(c.configValues[static_cast<size_t>(i)]) : 0xffff;
            ar.WriteAttribute("default", bvtext::Hex0xText(v, true));
            const std::wstring& name = c.configNames[static_cast<size_t>(i)];
            if (!name.empty()) ar.WriteAttribute("address", name);
          });
        }
      }
    }
    {
      CBvArchiveBlock pins(ar, "pins");
      ar.WriteAttribute("sides", c.twoSided ? 2 : 4);
      for (size_t i = 0; i < c.pinNames.size(); ++i) {
        WriteElement(ar, {"pin"}, [&] {
          ar.WriteAttribute("name", c.pinNames[i]);
          const LegacyChip::PinPort& pp = c.pinPorts[i];
          // 4095 exceeds the largest port count allowed, 256, so pins without a port fail this
          // test along with those naming a port the chip doesn't have.
          if (pp.port < static_cast<uint32_t>(c.portCount)) {
            ar.WriteAttribute("port", static_cast<int>(pp.port));
            ar.WriteAttribute("bit", static_cast<int>(pp.bit));
          }
          for (size_t ch = 0; ch < c.adcChannelPins.size(); ++ch) {
            // The lowest channel that names this pin wins, and the loop stops so that the
            // attribute is written once.
            if (c.adcChannelPins[ch] == static_cast<int32_t>(i)) {
              ar.WriteAttribute("adc", static_cast<int>(ch));
              break;
            }
          }
        });
      }
    }
    WriteElement(ar, {"adc"}, [&] {
      ar.WriteAttribute("bits", c.adcBits);
      ar.WriteAttribute("version", c.adcType);
    });
    if (c.hasEeSize || c.hasEeType) {
      WriteElement(ar, {"eeprom"}, [&] {
        if (c.hasEeSize) ar.WriteAttribute("bytes", c.eeSize);
        if (c.hasEeType) ar.WriteAttribute("version", c.eeType);
      });
    }
    // Both maps iterate in key order, so the elements come out by name and then by rising channel.
    for (const auto& [name, records] : c.peripherals) {
      // A peripheral is written only when it has a record for channel 0.
      if (!records.contains(0)) continue;
      // Has to outlive the loop below, which passes a bare pointer into it.
      const std::string element = Utf16ToUtf8(name);
      for (const auto& entry : records) {
        const LegacyChip::Peripheral& record = entry.second;
        WriteElement(ar, {element.c_str()}, [&] {
          if (record.port >= 0) ar.WriteAttribute("port", record.port);
          if (record.pin >= 0) ar.WriteAttribute("bit", record.pin);
        });
      }
    }
    if (!c.interrupts.empty()) {
      CBvArchiveBlock interrupts(ar, "interrupts");
      for (const BvDeviceInterrupt& irq : c.interrupts) WriteInterrupt(ar, irq, c.registerBytes);
    }
  }
  // The reader looks for the test pins, code items and build tools beside
  // "device".
  {
    // Clock and data under one "test" element: a reader finds the first.
    CBvArchiveBlock test(ar, "test");
    CBvArchiveBlock icd(ar, "icd");
    WriteElement(ar, {"clock"}, [&] {
      ar.WriteAttribute("port", c.icdClockPort);
      ar.WriteAttribute("pin", c.icdClockPin);
    });
    WriteElement(ar, {"data"}, [&] {
      ar.WriteAttribute("port", c.icdDataPort);
      ar.WriteAttribute("pin", c.icdDataPin);
    });
  }
  {
    // A copy, so the state's text stays untouched. %a and %v are replaced only in this text; %c
    // and %s follow in CodeItem, as for the others.
    std::wstring body = c.code[kConfigData];
    bvtext::ReplaceAll(body, L"%a", L"$(address)");
    bvtext::ReplaceAll(body, L"%v", L"0x$(hex)");
    // Each group becomes an element and each named item a child with a "code" attribute; an item
    // with a null name puts its code on the group itself. The table holds pointers into the state
    // and to "body", so both must stay unchanged until the loop ends.
    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, const std::wstring*>>>>
        groups = {
            {"directives", {{nullptr, &c.code[kDirectives]}}},
            {"main",
             {{"start", &c.code[kMainStart]}, {"init", &c.code[kInitialise]}, {"end", &c.code[kMainEnd]}}},
            {"interrupt",
             {{"enable", &c.generalInit},
              {"start", &c.code[kIntStart]},
              {"init", &c.code[kIntInit]},
              {"end", &c.code[kIntEnd]}}},
            {"configure", {{"body", &body}}},
        };
    CBvArchiveBlock inl(ar, "inline");
    for (const auto& [group, items] : groups) {
      // A group whose texts are all empty is left out entirely.
      bool any = false;
      for (const auto& item : items) any = any || !item.second->empty();
      if (!any) continue;
      CBvArchiveBlock g(ar, group);
      for (const auto& item : items) {
        const char* name = item.first;
        const std::wstring* text = item.second;
        if (!name) {
          ar.WriteAttribute("code", CodeItem(*text));
        } else if (!text->empty()) {
          WriteElement(ar, {name}, [&] { ar.WriteAttribute("code", CodeItem(*text)); });
        }
      }
    }
  }
  if (!c.programmer.empty() || !c.progSwitches.empty() || !c.extraLinker.empty() || !c.reformerFile.empty()) {
    CBvArchiveBlock build(ar, "build");
    // The program and its switches share one element, so if either is set both attributes are
    // written, one of them possibly empty.
    if (!c.programmer.empty() || !c.progSwitches.empty()) {
      WriteElement(ar, {"programmer"}, [&] {
        ar.WriteAttribute("exe", c.programmer);
        ar.WriteAttribute("params", c.progSwitches);
      });
    }
    if (!c.extraLinker.empty())
      WriteElement(ar, {"linker"}, [&] { ar.WriteAttribute("fixed", c.extraLinker); });
    if (!c.reformerFile.empty())
      WriteElement(ar, {"generator"}, [&] { ar.WriteAttribute("file", c.reformerFile); });
  }
  ar.Close();
  return true;
}
