// The converter of chip descriptions written as INI files into XML device
// descriptions. ReadLegacyChipIni fills the converter's program-wide state;
// WriteLegacyChipXml writes that state as a description that the device
// loader reads. Nothing else in the program calls it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device/interrupt.h"

namespace bvdev {

class IniFile;

// Bounds of the converter's tables; a file beyond one is refused.
inline constexpr int kLegacyMaxConfigWords = 18;
inline constexpr int kLegacyMaxPins = 1024;
inline constexpr int kLegacyMaxPorts = 256;
inline constexpr int kLegacyMaxAdcChannels = 4095;
inline constexpr int kLegacyMaxInterrupts = 512;
inline constexpr int kLegacyCodeCount = 21;

struct LegacyChip {
  struct PinPort {
    uint32_t port = 4095;  // 4095 = no port
    uint32_t bit = 0;
  };
  // One channel of a peripheral, from the "#define BV_..." lines.
  struct Peripheral {
    int32_t port = -1;
    int32_t pin = -1;
  };

  std::wstring chipName, altName, product, family;
  int32_t registerBytes = 1;
  int32_t pinCount = 0, portCount = 0, configCount = 0;
  uint32_t configAddress = 0;
  int32_t adcPins = 0, adcBits = 0, adcType = 0;
  int32_t maxClock = 0, prescalerBits = 0, clockDivider = 0;
  bool twoSided = false;
  int32_t icdClockPort = 1, icdClockPin = 6, icdDataPort = 1, icdDataPin = 7;
  std::vector<std::wstring> pinNames;
  std::vector<PinPort> pinPorts;
  std::vector<uint32_t> portMasks;
  std::vector<int32_t> adcChannelPins;
  std::vector<std::wstring> defines;
  std::array<std::wstring, kLegacyCodeCount> code;
  std::wstring generalInit;
  std::vector<BvDeviceInterrupt> interrupts;
  bool configOverride = false;
  std::array<int32_t, kLegacyMaxConfigWords> configValues{};
  std::array<std::wstring, kLegacyMaxConfigWords> configNames;
  int32_t clockOverride = 0;
  std::wstring programmer, progSwitches, extraLinker, reformerFile;
  std::wstring eeSize, eeType;
  bool hasEeSize = false, hasEeType = false;
  std::map<std::wstring, std::map<int, Peripheral>> peripherals;
};

// The program-wide state.
LegacyChip& LegacyChipState();

bool ReadLegacyCode(std::wstring& target, const std::wstring& key, const IniFile& file);
void ReadLegacyDefines(const IniFile& file);
bool ReadLegacyInterrupt(const std::wstring& section, int index, const IniFile& file);
bool ReadLegacyOptionTable(const std::wstring& section, const IniFile& file, int interrupt, int table);

}  // namespace bvdev

// Reads the INI file (UTF-8 path) into the state; the result is empty on
// success, else the name of the failing key, ":" and a detail.
std::wstring ReadLegacyChipIni(const std::string& path, const std::wstring& default_name);
// Writes the state as an XML description; false when the file cannot be
// created (nothing is written then).
bool WriteLegacyChipXml(const std::string& path);
void SetLegacyRegisterBits(int bits);
int GetLegacyDefineCount();
int AddLegacyDefine(const std::wstring& text);
