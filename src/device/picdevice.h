// The target device of the open project: its description (an XML document
// carried in the package), its identity, register and ADC widths, clock,
// interrupts, ports, pins, ADC channels, configuration words, build tools
// and serial port, and the two state tables that hold the values of its
// ports and analogue inputs while a project runs.
//
// Only targets of the product "SCADA" load. Load result codes: 0 loaded;
// 2 not a "SCADA" target, or no or no well-formed description; 4 the clock,
// an interrupt definition or the communication data is invalid; 5 the
// "device" element is missing or invalid. Codes 4 and 5 come with an error
// text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/xmltree.h"
#include "base/lock/timedlock.h"
#include "device/chipstate.h"
#include "device/comsport.h"
#include "device/interrupt.h"
#include "device/portref.h"

class BvExpanderStd;
class CFile;

namespace bvdev {

// Where the device loader finds the description of the open project: the
// loaded package's device description section.
class DeviceDescriptionSource {
 public:
  virtual ~DeviceDescriptionSource() = default;
  // The description as a memory file, or null when there is none. The file
  // stays the source's; the loader rewinds and reads it.
  virtual CFile* GetDeviceDescription() = 0;
};

// The program-wide source (null: none). Returns the previous one.
DeviceDescriptionSource* SetDeviceDescriptionSource(DeviceDescriptionSource* source);

// One parsed description as the cursors that macros hold into it see it:
// its lock, held while the tree is read or written (macros read it on the
// dispatcher and simulation threads while the interface thread sets the
// clock), and whether the tree still lives. The device clears `alive` under
// the lock before it frees or replaces the tree, so that a cursor kept past
// that finds it gone instead of touching freed nodes.
struct DescriptionLife {
  mutable TimedLock lock;
  bool alive = true;  // guarded by lock
};

}  // namespace bvdev

struct PMPICClockInfo {
  uint32_t current = 0;       // Hz, 0 = not yet known
  uint32_t defaultClock = 0;  // Hz
  uint32_t maxSpeed = 0;      // Hz
  uint32_t fixed = 0;         // Hz, 0 = none
  int32_t prescaleBits = 0;
  uint32_t masterDivider = 0;
};

class PMPICDevice {
 public:
  struct DeviceInfo {
    std::wstring product, cal, family, name, compiler, file, altName;
    int32_t language = 0;  // always 0: C
    int32_t registerBits = 0;
    int32_t adcBits = 0;
    int32_t sides = 2;
  };
  struct ToolInfo {
    std::wstring exe, params, always;
  };
  struct BuildInfo {
    ToolInfo compiler, programmer, linker, configure;
    std::wstring generatorFile;
    std::wstring commPort;  // the serial port selected for the programmer
    bool usesComm = false;
    bool usesSSH = false;
  };
  // The third is the in-circuit test clock pin, the fourth the data pin; the
  // first two belong to the in-circuit debug code.
  struct IcdPins {
    PortRef pins[4];
  };
  struct MemoryInfo {
    int32_t flashBytes = 0;
    int32_t ramBytes = 0;
  };
  struct ConfigInfo {
    bool enabled = false;
    bool unlocked = false;
    bool progOnly = false;
    uint32_t address = 0;
    uint32_t multiplier = 1;
    uint32_t bytes = 0;
  };
  struct PortInfo {
    PortRef ref;           // the whole port
    uint32_t pinMask = 0;  // bits that exist as pins
  };
  struct PinInfo {
    PortRef ref;          // one bit, 4095 when not a port pin
    uint32_t adc = 4095;  // ADC channel, 4095 = none
    std::wstring name;
    std::wstring caption;
  };
  struct AdcInfo {
    PortRef ref;       // the channel's pin
    int32_t pin = -1;  // pin index, -1 = none
  };
  struct ConfigSlotInfo {
    int32_t hasDefault = 0;
    int32_t defaultValue = -1;
    int32_t value = -1;
    uint32_t byteAddress = 0;
    uint32_t wordAddress = 0;
    uint32_t bitOffset = 0;
    uint32_t size = 0;  // 8, 16 or 32
    std::wstring address;
  };
  struct ConfigBitInfo {
    int32_t defaultValue = -1;
    int32_t value = -1;
    int32_t position = -1;
    uint32_t bitCount = 0;
    uint32_t mask = 0;
    std::wstring name;
    std::wstring hint;
    std::wstring optionNames;   // "name;" per option
    std::wstring optionValues;  // "%d;" per option
  };

  PMPICDevice();
  virtual ~PMPICDevice();
  PMPICDevice(const PMPICDevice&) = delete;
  PMPICDevice& operator=(const PMPICDevice&) = delete;

  // --- loading (the load steps read the parsed description) ---
  int Load(const std::wstring& product, const std::wstring& name, std::wstring& error);
  // The same with the description given as a memory file or as text instead
  // of the program-wide source's.
  int LoadFrom(const std::wstring& product, const std::wstring& name, CFile* file, std::wstring& error);
  int LoadText(const std::wstring& product, const std::wstring& name, std::string_view xml,
               std::wstring& error);
  void Reset();
  bool ReadDevice(std::wstring& error);
  bool ReadClock(std::wstring& error);
  bool ReadInterrupts(std::wstring& error);
  bool ReadCommInfo(std::wstring& error);
  bool ReadPins(std::wstring& error);
  bool ReadBuild();
  bool ReadMemory();
  // False (and the configuration left cleared) for a multiplier of 0.
  bool ReadConfiguration();

  PMPICClockInfo& GetClock();
  void SetClock(uint32_t hz);

  // --- the state tables (null while no device is loaded) ---
  ChipStateTable* GetPortTable() const { return m_portTable.get(); }
  ChipStateTable* GetAdcTable() const { return m_adcTable.get(); }
  // The simulation time in clock ticks: the value last set, plus, while
  // the clock runs, the ticks of `ticksPerSecond` since it was started.
  uint64_t GetTimeStamp() const;
  void SetTimeStamp(uint64_t time);
  // Starts the clock from the time stamp it has; HoldClock keeps the time
  // reached and stops it. A rate not above 0 holds it.
  void RunClock(double ticksPerSecond);
  void HoldClock();

  // --- description access ---
  XMLTokenNode* GetDescriptionXml() const { return m_xml.Get(); }
  XMLTokenNode* FindDescriptionPath(const std::wstring& path) const;
  XMLTokenAttr* FindDescriptionAttr(const std::wstring& path, const std::wstring& name) const;
  std::wstring GetItemValue(const std::wstring& path, const std::wstring& item,
                            const std::wstring& def) const;
  int32_t GetItemNumber(const std::wstring& path, const std::wstring& item, int32_t def) const;
  void SetItemText(const std::wstring& path, const std::wstring& item, const std::wstring& text);
  void SetItemNumber(const std::wstring& path, const std::wstring& item, int32_t number);
  // Overrides, keyed by path "." item; keys compare as the description's
  // names do (ASCII letters without regard to case), so an override is seen
  // by every read of the item however its path is written. Safe from any
  // thread.
  void SetItemValue(const std::wstring& key, const std::wstring& value);
  void ResetItemValue(const std::wstring& key);
  // The life of the parsed description now held (a fresh one with each
  // tree); readers of the tree outside the device hold its lock.
  std::shared_ptr<bvdev::DescriptionLife> GetDescriptionLife() const;

  // --- identity and names ---
  DeviceInfo& GetDeviceInfo() { return m_info; }
  std::wstring GetDescriptionText() const { return m_descriptionText; }
  std::wstring GetTargetName(bool with_file) const;
  std::wstring GetCompilerName() const;
  std::wstring GetCompilerTarget() const;

  // --- build, serial port, memory, test pins ---
  BuildInfo& GetBuildInfo() { return m_build; }
  const BuildInfo& GetBuildInfo() const { return m_build; }
  bool SetCommPort(const std::wstring& port_name);
  std::wstring GetCommPort() const { return m_build.commPort; }
  bool GetSystemPorts(std::vector<CComsPort::PortDetails>& ports);
  CComsPort* GetPortList() const { return m_comPorts.get(); }
  MemoryInfo& GetMemoryInfo() { return m_memory; }
  IcdPins& GetTestIcdPins();
  void SetTestIcdPins(const IcdPins& pins);

  // --- inline code ---
  void AppendInlineCode(const std::wstring& name, std::wstring& text);
  std::wstring GetInlineCode(const std::wstring& name);
  // The inline code item at `path` ("interrupt.enable": the global interrupt
  // enable code) with the device's names (clock, divider) filled in; its
  // escapes (backslash-n, backslash-t) are left as they stand.
  std::wstring ExpandText(const std::wstring& path) const;

  void CopyFrom(const PMPICDevice& other);

  // --- ports, pins and ADC channels ---
  int GetPortCount() const;
  int GetPortRecordCount() const { return static_cast<int>(m_ports.size()); }
  int GetPinCount() const { return static_cast<int>(m_pins.size()); }
  int GetAdcCount() const { return static_cast<int>(m_adcs.size()); }
  const PortInfo& GetPortInfo(int index) const;
  const PinInfo& GetPinInfo(int index) const;
  const AdcInfo& GetAdcInfo(uint32_t channel) const;
  uint32_t GetPortPinMask(PortRef ref) const;

  // --- interrupts ---
  int GetInterruptCount() const { return static_cast<int>(m_interrupts.size()); }
  BvDeviceInterrupt& GetInterrupt(BvDeviceInterrupt& out, int index) const;
  int FindInterrupt(const std::wstring& ident) const;
  int FindInterruptByPattern(const std::wstring& patterns) const;
  std::wstring ExpandInterruptCode(const std::wstring& code, const BvDeviceInterrupt& interrupt,
                                   const CustomInterrupt& choices) const;
  double GetTimerRate(double clock, double prescale, int counter_bits, double postscale,
                      double rollover) const;

  // --- configuration words ---
  ConfigInfo& GetConfigInfo() { return m_config; }
  int GetConfigSlotCount() const { return static_cast<int>(m_slots.size()); }
  const ConfigSlotInfo& GetConfigSlot(int index) const;
  int GetConfigBitCount() const { return static_cast<int>(m_bits.size()); }
  const ConfigBitInfo& GetConfigBit(int index) const;
  bool GetConfigSlots(std::vector<ConfigSlotInfo>& slots) const;
  void GetConfigBits(std::vector<ConfigBitInfo>& bits) const;
  void SetConfigEnabled(bool enabled) { m_config.enabled = enabled; }
  bool IsConfigEnabled() const { return m_config.enabled; }
  bool IsConfigUnlocked() const { return m_config.unlocked; }
  void SetConfigBit(const ConfigBitInfo& field);
  void SetConfigSlot(const ConfigSlotInfo& slot);
  void ApplyConfigBits();
  void ApplyConfigSlots();
  void ResetConfigToDefaults();
  std::wstring GetConfigText() const;
  void SetConfigText(const std::wstring& text);
  void GetConfigOptions(const ConfigBitInfo& field, std::vector<std::wstring>& names,
                        std::vector<int32_t>& values) const;
  void AppendConfigCode(std::wstring& text);
  std::wstring GetConfigCode();

 private:
  int LoadParsed(XMLTokenNode* root, std::wstring& error);
  void CreateStateTables();
  // The state tables sized to the ports and channels just read.
  void FitStateTables();
  void ClearDeviceInfo();
  void DefineClockItems(BvExpanderStd& expander) const;
  // The clock the description gives; the default clock when it gives none.
  uint32_t DescribedClock() const;

  std::unique_ptr<ChipStateTable> m_portTable;
  std::unique_ptr<ChipStateTable> m_adcTable;
  // The time stamp and its clock: the base, the rate and the moment it was
  // started, changed together under the lock.
  mutable std::mutex m_clockLock;
  uint64_t m_timeStamp = 0;
  double m_clockRate = 0;
  std::chrono::steady_clock::time_point m_clockStart;
  // Replaces the parsed description, ending the life of the one before.
  void SetDescription(XMLTokenNode* root);

  XMLTokenNodePtr m_xml;
  std::shared_ptr<bvdev::DescriptionLife> m_life;
  std::wstring m_descriptionText;
  DeviceInfo m_info;
  PMPICClockInfo m_clock;
  BuildInfo m_build;
  std::unique_ptr<CComsPort> m_comPorts;
  IcdPins m_icd;
  MemoryInfo m_memory;
  ConfigInfo m_config;
  std::vector<PortInfo> m_ports;
  std::vector<PinInfo> m_pins;
  std::vector<AdcInfo> m_adcs;
  std::vector<BvDeviceInterrupt> m_interrupts;
  std::vector<ConfigSlotInfo> m_slots;
  std::vector<ConfigBitInfo> m_bits;
  mutable std::mutex m_overridesLock;
  std::unordered_map<std::wstring, std::wstring> m_overrides;  // by NameKey; guarded by m_overridesLock
};

// Element-level helpers of the description readers.
std::wstring GetXmlAttrText(const XMLTokenNode* element, const wchar_t* name, const std::wstring& def);
int32_t GetXmlAttrNumber(const XMLTokenNode* element, const wchar_t* name, int32_t def);
int32_t GetAttrNumber(const XMLTokenAttr* attr, int32_t def);
void SetXmlAttrText(XMLTokenNode* element, const wchar_t* name, const std::wstring& text);
std::wstring AttrTextOrDefault(const XMLTokenAttr* attr, const std::wstring& def);

// Target names: product "." family "." name.
std::wstring MakeTargetName(const std::wstring* family, const std::wstring& name,
                            const std::wstring& product);
void SplitTargetName(const std::wstring& target, std::wstring& product, std::wstring& family,
                     std::wstring& name);
