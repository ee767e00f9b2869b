// PMPICDevice: construction, reset, the load steps, the clock, the state
// tables, description items, target names, build tools, the serial port,
// test pins, inline code and copying.
#include "device/picdevice.h"

#include "base/text/names.h"
#include "base/text/numbers.h"

#include <algorithm>

#include "archive/xmltokens.h"
#include "base/text/expander.h"
#include "device/numtext.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "uiseam/texts.h"

using namespace bvdev;

namespace {

// Not owned. The loader goes on using the pointer after reading it here, so a source must stay
// alive until the loads that began with it are done.
std::atomic<DeviceDescriptionSource*> g_descriptionSource{nullptr};

// Deepest element nesting accepted in a description.
constexpr size_t kMaxDescriptionDepth = 256;

std::wstring ErrorText(uint32_t id, const wchar_t* suffix) { return LoadStringText(id) + suffix; }

}  // namespace

namespace bvdev {

DeviceDescriptionSource* SetDeviceDescriptionSource(DeviceDescriptionSource* source) {
  // The exchange is one atomic step, so the caller gets exactly the source it displaced and can
  // put it back later.
  return g_descriptionSource.exchange(source);
}

}  // namespace bvdev

// ---------------------------------------------------------------------------
// Element helpers

std::wstring AttrTextOrDefault(const XMLTokenAttr* attr, const std::wstring& def) {
  // The default stands in for a missing attribute only; one that is present but empty gives an
  // empty text.
  return attr ? std::wstring(attr->Value()) : def;
}

std::wstring GetXmlAttrText(const XMLTokenNode* element, const wchar_t* name, const std::wstring& def) {
  return AttrTextOrDefault(element ? element->FindAttribute(name) : nullptr, def);
}

int32_t GetAttrNumber(const XMLTokenAttr* attr, int32_t def) {
  int32_t v = 0;
  // A text that is not a number gives the default, as a missing attribute does. An empty one
  // parses as 0, so the default is not used for it.
  if (!attr || !ParseNumber(std::wstring(attr->Value()), v)) return def;
  return v;
}

int32_t GetXmlAttrNumber(const XMLTokenNode* element, const wchar_t* name, int32_t def) {
  return GetAttrNumber(element ? element->FindAttribute(name) : nullptr, def);
}

void SetXmlAttrText(XMLTokenNode* element, const wchar_t* name, const std::wstring& text) {
  if (!element) return;
  XMLTokenAttr* a = FindXmlAttr(element, name, true);
  // AppendText adds to what the attribute holds, so the old value has to go first.
  a->ClearValue();
  a->AppendText(text);
}

// ---------------------------------------------------------------------------
// Target names

std::wstring MakeTargetName(const std::wstring* family, const std::wstring& name,
                            const std::wstring& product) {
  // Only a null family is derived from the name: null with "ABC12" and "SCADA" gives
  // "SCADA.ABC.ABC12". An empty family is used as it is and leaves two dots in a row.
  std::wstring f = family ? *family : name.substr(0, 3);
  return product + L"." + f + L"." + name;
}

void SplitTargetName(const std::wstring& target, std::wstring& product, std::wstring& family,
                     std::wstring& name) {
  // The first dot ends the product and the last one starts the name, so "SCADA.A.B.C" gives family
  // "A.B" and name "C". With one dot the family is empty; without a dot the whole text is the
  // name. `product` is written before `target` is read again, so the two must not be the same
  // string.
  size_t dot = target.find(L'.');
  product = dot == std::wstring::npos ? std::wstring() : target.substr(0, dot);
  std::wstring rest = dot == std::wstring::npos ? target : target.substr(dot + 1);
  size_t last = rest.rfind(L'.');
  name = last == std::wstring::npos ? rest : rest.substr(last + 1);
  family = last == std::wstring::npos ? std::wstring() : rest.substr(0, last);
}

namespace {

// Holds a description's lock for a scope; nothing without a description.
class LifeHold {
 public:
  // Keeps a plain pointer, so the shared DescriptionLife must outlast the scope; releasing its
  // last owner inside the scope would leave the destructor unlocking a destroyed lock.
  explicit LifeHold(const bvdev::DescriptionLife* life) : life_(life) {
    if (life_) life_->lock.Lock();
  }
  ~LifeHold() {
    if (life_) life_->lock.Unlock();
  }
  LifeHold(const LifeHold&) = delete;
  LifeHold& operator=(const LifeHold&) = delete;

 private:
  const bvdev::DescriptionLife* life_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and reset

PMPICDevice::PMPICDevice() {
  for (PortRef& p : m_icd.pins) p.Clear();
}

PMPICDevice::~PMPICDevice() {
  // Going through Reset marks the description's life as ended, so a cursor that still shares it
  // learns that the tree is gone. Reset leaves m_comPorts alone, hence the separate release.
  Reset();
  m_comPorts.reset();
}

void PMPICDevice::SetDescription(XMLTokenNode* root) {
  {
    // The old tree is marked dead and replaced in one hold of its own lock, so a reader holding
    // that lock sees either a living tree or `alive` false.
    LifeHold hold(m_life.get());
    if (m_life) m_life->alive = false;
    m_xml.Assign(root);
  }
  // Comes after the hold has ended: this assignment may destroy the old life object, and with it
  // the lock the hold would still have to release. Cursors that share the old object keep it, with
  // `alive` false.
  m_life = root ? std::make_shared<bvdev::DescriptionLife>() : nullptr;
}

std::shared_ptr<bvdev::DescriptionLife> PMPICDevice::GetDescriptionLife() const { return m_life; }

// Empties the device but not everything in it: the overrides, m_comPorts, the time stamp with its
// rate, and the compiler and file texts stay. Table pointers handed out by GetPortTable and
// GetAdcTable end here.
void PMPICDevice::Reset() {
  SetDescription(nullptr);
  m_descriptionText.clear();
  ClearDeviceInfo();
  m_clock = PMPICClockInfo();
  m_build = BuildInfo();
  for (PortRef& p : m_icd.pins) p.Clear();
  m_memory = MemoryInfo();
  m_config = ConfigInfo();
  m_ports.clear();
  m_pins.clear();
  m_adcs.clear();
  m_interrupts.clear();
  m_slots.clear();
  m_bits.clear();
  if (m_portTable) m_portTable->Clear();
  if (m_adcTable) m_adcTable->Clear();
  m_portTable.reset();
  m_adcTable.reset();
}

// ---------------------------------------------------------------------------
// Loading

int PMPICDevice::Load(const std::wstring& product, const std::wstring& name, std::wstring& error) {
  DeviceDescriptionSource* source = g_descriptionSource.load();
  return LoadFrom(product, name, source ? source->GetDeviceDescription() : nullptr, error);
}

int PMPICDevice::LoadText(const std::wstring& product, const std::wstring& name, std::string_view xml,
                          std::wstring& error) {
  CMemFile file;
  file.Attach(xml);
  return LoadFrom(product, name, &file, error);
}

int PMPICDevice::LoadFrom(const std::wstring& product, const std::wstring& name, CFile* file,
                          std::wstring& error) {
  Reset();
  std::wstring key = product;
  // With no product given, the part of the name before its first dot takes its place:
  // "SCADA.ABC.X1" gives "SCADA". The comparison minds case. Reset has already run, so a refused
  // load leaves the device empty too.
  if (key.empty() && name.find(L'.') != std::wstring::npos) key = name.substr(0, name.find(L'.'));
  if (key != L"SCADA" || !file) return 2;
  // The file keeps its position between loads, so a second load from the same source would
  // otherwise start where the last one stopped.
  file->SeekToBegin();
  XMLTokens reader;
  reader.SetMaxDepth(kMaxDescriptionDepth);
  return LoadParsed(reader.ParseFile(file), error);
}

int PMPICDevice::LoadParsed(XMLTokenNode* root, std::wstring& error) {
  // The tree goes in before the read steps because they find their elements through m_xml. A null
  // root still ends the life of the tree before it.
  SetDescription(root);
  if (!root) return 2;
  // Runs ahead of the other steps because it checks the register and ADC widths and passes them to
  // PortRef. On failure Reset removes whatever was read so far; the caller's `error` is not
  // touched by it.
  if (!ReadDevice(error)) {
    Reset();
    return 5;
  }
  if (!ReadClock(error) || !ReadInterrupts(error)) {
    Reset();
    return 4;
  }
  CreateStateTables();
  if (m_build.usesComm) {
    if (!m_comPorts) m_comPorts = std::make_unique<CComsPort>();
    if (!ReadCommInfo(error)) return 4;
  }
  return 0;
}

void PMPICDevice::CreateStateTables() {
  // Makes both tables anew whatever was there, so held values are lost; FitStateTables is the one
  // that spares a table of the right size.
  m_portTable =
      std::make_unique<ChipStateTable>(static_cast<uint32_t>(GetPortCount()), ChipStateTable::kPorts);
  m_adcTable = std::make_unique<ChipStateTable>(static_cast<uint32_t>(m_adcs.size()), ChipStateTable::kAdc);
}

void PMPICDevice::FitStateTables() {
  // A table that already has one entry per port (channel) keeps its values
  // and histories; only one of another size is made again.
  const auto ports = static_cast<uint32_t>(GetPortCount());
  const auto channels = static_cast<uint32_t>(m_adcs.size());
  // A missing table counts as one of the wrong size. Replacing a table ends the pointers
  // GetPortTable gave out, so they have to be fetched again after the port count changes.
  if (!m_portTable || m_portTable->GetCount() != ports)
    m_portTable = std::make_unique<ChipStateTable>(ports, ChipStateTable::kPorts);
  if (!m_adcTable || m_adcTable->GetCount() != channels)
    m_adcTable = std::make_unique<ChipStateTable>(channels, ChipStateTable::kAdc);
}

// The compiler and file texts stay: every load reads them again.
void PMPICDevice::ClearDeviceInfo() {
  DeviceInfo fresh;
  // The two texts are moved out before m_info is replaced and return with `fresh`. They therefore
  // outlive a failed load, after which GetCompilerName can still answer the earlier compiler.
  fresh.compiler = std::move(m_info.compiler);
  fresh.file = std::move(m_info.file);
  m_info = std::move(fresh);
}

bool PMPICDevice::ReadDevice(std::wstring& error) {
  ClearDeviceInfo();
  XMLTokenNode* device = FindDescriptionPath(L"device");
  if (!device) {
    error = L"Missing <device>";
    return false;
  }
  m_info.product = GetXmlAttrText(device, L"product", L"");
  m_info.compiler = GetXmlAttrText(device, L"compiler", L"");
  m_info.cal = GetXmlAttrText(device, L"cal", L"");
  // Read before file, family and altName because it supplies their defaults: a lone name "ABC12"
  // gives file and altName "ABC12" and family "ABC". A family attribute that is present but empty
  // gets no default and is refused below.
  m_info.name = GetXmlAttrText(device, L"name", L"");
  m_info.file = GetXmlAttrText(device, L"file", m_info.name);
  m_info.family = GetXmlAttrText(device, L"family", m_info.name.substr(0, 3));
  m_info.altName = GetXmlAttrText(device, L"namealt", m_info.name);
  m_info.registerBits = GetXmlAttrNumber(device, L"bits", 0);
  // Without a <device.adc> element this is 0, which the range check below accepts, so a device
  // with no ADC loads.
  m_info.adcBits = GetXmlAttrNumber(FindDescriptionPath(L"device.adc"), L"bits", 0);
  std::wstring lang = GetXmlAttrText(device, L"proglang", L"C");
  lang = bvsys::AsciiUpperText(lang);
  if (m_info.product.empty()) {
    error = ErrorText(txt::kDescriptionMissingItem, L" <device>:product");
  } else if (m_info.family.empty()) {
    error = ErrorText(txt::kDescriptionMissingItem, L" <device>:family");
  } else if (m_info.name.empty()) {
    error = ErrorText(txt::kDescriptionMissingItem, L" <device>:name");
  } else if (m_info.registerBits <= 0 || m_info.registerBits > 32) {
    // Port values are 32-bit words: a wider (or negative) register has no
    // meaning and would size the interrupt masks without bound.
    error = ErrorText(txt::kDescriptionMissingItem, L" <device>:bits");
  } else if (m_info.adcBits < 0 || m_info.adcBits > 32) {
    error = ErrorText(txt::kDescriptionInvalidValue, L" <device.adc>:bits");
  } else {
    // These are static calls: the widths apply to PortRef as a whole and not to this object, so
    // loading another device replaces them. They are set only once both have passed the range
    // checks.
    PortRef::SetRegisterBits(m_info.registerBits);
    PortRef::SetAdcBits(m_info.adcBits);
    return true;
  }
  return false;
}

bool PMPICDevice::ReadClock(std::wstring& error) {
  m_clock = PMPICClockInfo();
  XMLTokenNode* clock = FindDescriptionPath(L"device.clock");
  if (!clock) {
    error = ErrorText(txt::kDescriptionMissingItem, L" <device.clock>");
    return false;
  }
  m_clock.masterDivider = static_cast<uint32_t>(GetXmlAttrNumber(clock, L"master_divider", 0));
  m_clock.maxSpeed = static_cast<uint32_t>(GetXmlAttrNumber(clock, L"max_speed", 20000000));
  m_clock.prescaleBits = GetXmlAttrNumber(clock, L"prescale_bits", 1);
  m_clock.fixed = static_cast<uint32_t>(GetXmlAttrNumber(clock, L"fixed", 0));
  // A fixed clock wins, then the "default" attribute, then half the top speed: with neither given
  // and no max_speed, 20000000 >> 1 gives 10000000. Halving before the cast also keeps the
  // fallback within int32_t, as the largest 32-bit speed becomes 2147483647.
  m_clock.defaultClock = m_clock.fixed ? m_clock.fixed
                                       : static_cast<uint32_t>(GetXmlAttrNumber(
                                             clock, L"default", static_cast<int32_t>(m_clock.maxSpeed >> 1)));
  // The divider has no usable default, so its attribute is required; max_speed falls back to
  // 20000000 and fails only when it reads as 0.
  if (m_clock.masterDivider == 0) {
    error = ErrorText(txt::kDescriptionMissingItem, L" <device.clock>:master_divider");
  } else if (m_clock.maxSpeed == 0) {
    error = ErrorText(txt::kDescriptionInvalidValue, L" <device.clock>:max_speed");
  } else if (m_clock.fixed > m_clock.maxSpeed) {
    error = ErrorText(txt::kDescriptionInvalidValue, L" <device.clock>:fixed");
  } else {
    // Writes the rate into the element's "value" attribute as well, so a value that came with the
    // description gives way to the default clock at load.
    SetClock(m_clock.defaultClock);
    return true;
  }
  return false;
}

bool PMPICDevice::ReadCommInfo(std::wstring& error) {
  XMLTokenNode* info = FindDescriptionPath(L"device.comminfo");
  if (!info) {
    error = ErrorText(txt::kDescriptionMissingItem, L" <device.comminfo>");
    return false;
  }
  CComsPort::PortIdentity identity;
  identity.vendorId = GetXmlAttrText(info, L"vid", L"");
  identity.productId = GetXmlAttrText(info, L"pid", L"");
  // Half an identity does not count: both the vendor and the product must be given.
  identity.known = !identity.vendorId.empty() && !identity.productId.empty();
  std::wstring description = GetXmlAttrText(info, L"devdesc", L"");
  if (!m_comPorts) m_comPorts = std::make_unique<CComsPort>();
  CComsPort::PortDetails port;
  // Finding no matching port is not an error, and the programmer's parameters then stay as they
  // are. SetCommPort searches those parameters, so ReadBuild has to have filled them for the
  // choice to take effect.
  if (m_comPorts->MatchPort(port, description, identity)) SetCommPort(port.name);
  return true;
}

PMPICClockInfo& PMPICDevice::GetClock() {
  // Filled in on first use while the rate is still 0. The caller gets a reference to m_clock
  // itself; a rate changed through it does not reach the description, whereas SetClock updates
  // both.
  if (m_clock.current == 0) m_clock.current = DescribedClock();
  return m_clock;
}

uint32_t PMPICDevice::DescribedClock() const {
  // The casts to int32_t and back keep all 32 bits: 3000000000 passes through as -1294967296 and
  // comes out as 3000000000.
  return static_cast<uint32_t>(GetXmlAttrNumber(FindDescriptionPath(L"device.clock"), L"value",
                                                static_cast<int32_t>(m_clock.defaultClock)));
}

void PMPICDevice::SetClock(uint32_t hz) {
  m_clock.current = hz;
  LifeHold hold(m_life.get());
  // DescribedClock reads this attribute back, and a clone of the tree carries the rate along.
  SetXmlAttrInt(FindDescriptionPath(L"device.clock"), L"value", static_cast<int>(hz));
}

// ---------------------------------------------------------------------------
// Description items

XMLTokenNode* PMPICDevice::FindDescriptionPath(const std::wstring& path) const {
  // Takes no lock, because the node it returns is used after the call ends: the caller has to hold
  // the description's lock over both the search and the use. The node belongs to the tree and ends
  // with it.
  return m_xml ? m_xml->FindPath(path.c_str()) : nullptr;
}

XMLTokenAttr* PMPICDevice::FindDescriptionAttr(const std::wstring& path, const std::wstring& name) const {
  XMLTokenNode* element = FindDescriptionPath(path);
  return element ? element->FindAttribute(name.c_str()) : nullptr;
}

std::wstring PMPICDevice::GetItemValue(const std::wstring& path, const std::wstring& item,
                                       const std::wstring& def) const {
  {
    // An override wins over the tree, even an empty one: path "device.clock" with item "value" is
    // looked up as "device.clock.value". The block ends this lock before the description's is
    // taken, so the two are not nested here and set no locking order.
    std::lock_guard hold(m_overridesLock);
    auto it = m_overrides.find(bvtext::NameKey(path + L"." + item));
    if (it != m_overrides.end()) return it->second;
  }
  LifeHold hold(m_life.get());
  return AttrTextOrDefault(FindDescriptionAttr(path, item), def);
}

int32_t PMPICDevice::GetItemNumber(const std::wstring& path, const std::wstring& item, int32_t def) const {
  LifeHold hold(m_life.get());
  return GetAttrNumber(FindDescriptionAttr(path, item), def);
}

void PMPICDevice::SetItemText(const std::wstring& path, const std::wstring& item, const std::wstring& text) {
  LifeHold hold(m_life.get());
  // A path that is not in the tree drops the text without a sign, as no element is made for it. An
  // override of the same item goes on hiding the new text from GetItemValue until ResetItemValue
  // removes it.
  SetXmlAttrText(FindDescriptionPath(path), item.c_str(), text);
}

void PMPICDevice::SetItemNumber(const std::wstring& path, const std::wstring& item, int32_t number) {
  LifeHold hold(m_life.get());
  SetXmlAttrInt(FindDescriptionPath(path), item.c_str(), number);
}

void PMPICDevice::SetItemValue(const std::wstring& key, const std::wstring& value) {
  std::lock_guard hold(m_overridesLock);
  // Overrides are not tied to a tree: Reset and a new description leave them, so one set now also
  // applies to the next device loaded here.
  m_overrides[bvtext::NameKey(key)] = value;
}

void PMPICDevice::ResetItemValue(const std::wstring& key) {
  std::lock_guard hold(m_overridesLock);
  m_overrides.erase(bvtext::NameKey(key));
}

// ---------------------------------------------------------------------------
// Identity

std::wstring PMPICDevice::GetTargetName(bool with_file) const {
  // Both forms agree for a description without a "file" attribute, since ReadDevice then takes the
  // name for it.
  return m_info.product + L"." + m_info.family + L"." + (with_file ? m_info.file : m_info.name);
}

std::wstring PMPICDevice::GetCompilerName() const {
  return m_info.compiler.empty() ? m_info.product : m_info.compiler;
}

std::wstring PMPICDevice::GetCompilerTarget() const {
  return GetCompilerName() + L"." + m_info.family + L"." + m_info.name;
}

// ---------------------------------------------------------------------------
// Build tools, serial port, memory, test pins

bool PMPICDevice::ReadBuild() {
  // Clears the selected serial port and the parameters SetCommPort has rewritten, so a port has to
  // be chosen again afterwards.
  m_build = BuildInfo();
  auto tool = [this](const wchar_t* path, ToolInfo& t) {
    // For a missing section this is null and the tool's three texts come out empty, so absent
    // tools are no failure.
    XMLTokenNode* e = FindDescriptionPath(path);
    t.exe = GetXmlAttrText(e, L"exe", L"");
    t.params = GetXmlAttrText(e, L"params", L"");
    t.always = GetXmlAttrText(e, L"always", L"");
  };
  tool(L"build.compiler", m_build.compiler);
  m_build.generatorFile = GetXmlAttrText(FindDescriptionPath(L"build.generator"), L"file", L"");
  tool(L"build.programmer", m_build.programmer);
  XMLTokenNode* programmer = FindDescriptionPath(L"build.programmer");
  // Any number other than 0 switches it on; a word such as "true" is not a number and falls back
  // to 0, which is off.
  m_build.usesComm = GetXmlAttrNumber(programmer, L"UsesComm", 0) != 0;
  m_build.usesSSH = GetXmlAttrNumber(programmer, L"UsesSSH", 0) != 0;
  tool(L"build.configure", m_build.configure);
  tool(L"build.linker", m_build.linker);
  return true;
}

bool PMPICDevice::SetCommPort(const std::wstring& port_name) {
  std::vector<std::wstring> words;
  SplitWords(m_build.programmer.params, words);
  bool replaced = false;
  for (std::wstring& w : words) {
    // Takes the first word that begins with "com" in either case and leaves later ones alone. For
    // "-p COM3 -v" and port "COM7" the parameters become "-p com7 -v", while commPort keeps "COM7"
    // as given.
    if (w.size() >= 3 && (w[0] == L'C' || w[0] == L'c') && (w[1] == L'O' || w[1] == L'o') &&
        (w[2] == L'M' || w[2] == L'm')) {
      m_build.commPort = port_name;
      w = port_name;
      w = bvsys::AsciiLowerText(w);
      replaced = true;
      break;
    }
  }
  // Runs even when nothing was replaced, so runs of blanks between the parameters shrink to one.
  JoinWords(words, m_build.programmer.params);
  return replaced;
}

bool PMPICDevice::GetSystemPorts(std::vector<CComsPort::PortDetails>& ports) {
  // On false the caller's list keeps its old content. There is no port list until ReadCommInfo or
  // CopyFrom has made one.
  if (!m_comPorts || !m_comPorts->Refresh()) return false;
  ports = m_comPorts->Ports();
  return true;
}

bool PMPICDevice::ReadMemory() {
  m_memory.flashBytes = GetXmlAttrNumber(FindDescriptionPath(L"device.memory.flash"), L"bytes", 0);
  m_memory.ramBytes = GetXmlAttrNumber(FindDescriptionPath(L"device.memory.ram"), L"bytes", 0);
  return true;
}

PMPICDevice::IcdPins& PMPICDevice::GetTestIcdPins() {
  XMLTokenNode* clock = FindDescriptionPath(L"test.icd.clock");
  XMLTokenNode* data = FindDescriptionPath(L"test.icd.data");
  // Read from the description at each call, overwriting what m_icd held. Without the elements the
  // clock is port 1 pin 6 and the data port 1 pin 7.
  m_icd.pins[2] = PortRef::MakePin(static_cast<uint32_t>(GetXmlAttrNumber(clock, L"port", 1)),
                                   static_cast<uint32_t>(GetXmlAttrNumber(clock, L"pin", 6)));
  m_icd.pins[3] = PortRef::MakePin(static_cast<uint32_t>(GetXmlAttrNumber(data, L"port", 1)),
                                   static_cast<uint32_t>(GetXmlAttrNumber(data, L"pin", 7)));
  return m_icd;
}

void PMPICDevice::SetTestIcdPins(const IcdPins& pins) {
  // The pins go into the description as well as into m_icd, because GetTestIcdPins reads them from
  // there and would otherwise undo the change.
  m_icd.pins[2] = pins.pins[2];
  m_icd.pins[3] = pins.pins[3];
  const wchar_t* paths[2] = {L"test.icd.clock", L"test.icd.data"};
  for (int i = 0; i < 2; ++i) {
    XMLTokenNode* e = FindDescriptionPath(paths[i]);
    // Pin 2 + i belongs to paths[i], so the order of `paths` must follow that of the pins. Index
    // and offset are the port and pin numbers that MakePin takes.
    SetXmlAttrInt(e, L"port", static_cast<int>(pins.pins[2 + i].GetIndex()));
    SetXmlAttrInt(e, L"pin", static_cast<int>(pins.pins[2 + i].GetOffset()));
  }
}

// ---------------------------------------------------------------------------
// Inline code

void PMPICDevice::DefineClockItems(BvExpanderStd& expander) const {
  // The clock GetClock would answer, without keeping it.
  const uint32_t clock = m_clock.current != 0 ? m_clock.current : DescribedClock();
  expander.Define(L"clkhz", bvtext::DecimalText(static_cast<int32_t>(clock)));
  expander.Define(L"clkdv", bvtext::DecimalText(static_cast<int32_t>(m_clock.masterDivider)));
}

std::wstring PMPICDevice::ExpandText(const std::wstring& path) const {
  BvExpanderStd expander;
  DefineClockItems(expander);
  // The path "interrupt.enable" reads the "code" item of "inline.interrupt.enable". It goes
  // through GetItemValue, so an override can replace the code; a missing item expands an empty
  // text.
  return expander.Expand(GetItemValue(L"inline." + path, L"code", L""));
}

void PMPICDevice::AppendInlineCode(const std::wstring& name, std::wstring& text) {
  std::wstring code = ExpandText(name);
  // Follows the expansion, so escapes in filled-in text are turned too. Only the new piece is
  // treated, and what `text` already holds is not unescaped again.
  UnescapeCodeText(code);
  text += code;
}

std::wstring PMPICDevice::GetInlineCode(const std::wstring& name) {
  std::wstring text;
  AppendInlineCode(name, text);
  return text;
}

// ---------------------------------------------------------------------------
// Copy

void PMPICDevice::CopyFrom(const PMPICDevice& other) {
  // Copying onto itself would lose everything, as the Reset below would empty the source.
  if (&other == this) return;
  Reset();
  if (!other.m_xml) return;
  // The deep clone gets its own life and lock, so later changes to either device's tree do not
  // reach the other.
  SetDescription(other.m_xml->CloneDeep(nullptr));
  m_descriptionText = other.m_descriptionText;
  m_info = other.m_info;
  m_clock = other.m_clock;
  m_build = other.m_build;
  m_icd = other.m_icd;
  m_memory = other.m_memory;
  m_config = other.m_config;
  m_ports = other.m_ports;
  m_pins = other.m_pins;
  m_adcs = other.m_adcs;
  m_interrupts = other.m_interrupts;
  m_slots = other.m_slots;
  m_bits = other.m_bits;
  // Has to follow the copying of m_adcs, whose size sets the channel count. The tables are new:
  // the other device's port and ADC values do not come along, nor do its overrides and time stamp.
  CreateStateTables();
  if (other.m_comPorts) m_comPorts = std::make_unique<CComsPort>(*other.m_comPorts);
}

uint64_t PMPICDevice::GetTimeStamp() const {
  std::lock_guard hold(m_clockLock);
  // While the clock is held the base is the whole answer. Running from 1000 at 2000000 ticks a
  // second, it gives 1001000 after half a second; fractions of a tick are dropped.
  if (m_clockRate <= 0) return m_timeStamp;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_clockStart).count();
  return m_timeStamp + static_cast<uint64_t>(seconds * m_clockRate);
}

void PMPICDevice::SetTimeStamp(uint64_t time) {
  std::lock_guard hold(m_clockLock);
  m_timeStamp = time;
  // The start moves with the base; otherwise a running clock would add the time already elapsed on
  // top of the new stamp. The rate stays as it is.
  m_clockStart = std::chrono::steady_clock::now();
}

void PMPICDevice::RunClock(double ticksPerSecond) {
  // Read before the lock is taken, because GetTimeStamp takes the same lock and a std::mutex
  // cannot be locked twice by one thread. It counts the time so far at the old rate: 3 seconds at
  // 100 from 0 make 300 the new base.
  const uint64_t now = GetTimeStamp();
  std::lock_guard hold(m_clockLock);
  m_timeStamp = now;
  m_clockStart = std::chrono::steady_clock::now();
  // Negative rates and NaN both fail the comparison and become 0, which GetTimeStamp takes as
  // held.
  m_clockRate = ticksPerSecond > 0 ? ticksPerSecond : 0;
}

void PMPICDevice::HoldClock() { RunClock(0); }
