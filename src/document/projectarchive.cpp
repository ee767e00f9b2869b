// The project archive's "document" element: the header (its attributes and
// "config", "plugins", "supplement" and "debug", then the target device) and
// the second half (component tree, layout, key map, variables, macros), each
// read on its own background worker.
#include <memory>

#include "archive/archive.h"
#include "archive/cipher.h"
#include "archive/guid.h"
#include "archive/schema.h"
#include "base/text/convert.h"
#include "base/text/msgformat.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/header.h"
#include "components/model/kinds.h"
#include "components/model/members.h"
#include "device/comsport.h"
#include "device/picdevice.h"
#include "document/pellmarkdoc.h"
#include "expression/program/variable.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "project/package/scadapackage.h"
#include "tasks/taskman.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace {

// The newest archive schema this program reads without a warning.
constexpr int32_t kNewestArchiveSchema = 102;

// The result is 0 unless ReadArchiveInt stores something else, because value starts there.
int32_t ReadInt(CBvArchive& archive, const char* name, const char* defaultValue) {
  int32_t value = 0;
  ReadArchiveInt(archive.Attribute(name, defaultValue), value);
  return value;
}

// Any non-zero number counts as true, so a stored 2 or -1 reads the same as 1.
bool ReadFlag(CBvArchive& archive, const char* name, const char* defaultValue) {
  return ReadInt(archive, name, defaultValue) != 0;
}

std::wstring ReadText(CBvArchive& archive, const char* name, const char* defaultValue) {
  std::wstring text;
  archive.Attribute(name, defaultValue) >> text;
  return text;
}

}  // namespace

namespace bvdoc {

// After deciphering, the run of '*' at the end goes first and then exactly one more character:
// "host#***" becomes "host#" and then "host". A star that belongs to the setting survives, since
// that one character stands between it and the padding. Text that is empty or all stars gives an
// empty result.
std::wstring DecipherSetting(const std::wstring& hex) {
  std::wstring text = DecipherHexText(kSshCipherKey, hex);
  while (!text.empty() && text.back() == L'*') text.pop_back();
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace bvdoc

// False has two meanings, told apart by loadMessage: it is left untouched when the "scada"
// attribute is 0, and filled when the target device does not load. The target, configData and
// clock read here are what LoadSecondHalfArchiveData takes as input.
bool CPellmarkDoc::LoadProjectHeader(CBvArchive& archive, std::wstring& loadMessage, std::wstring& target,
                                     std::wstring& configData, bvdoc::ClockRecord& clock) {
  // The program-wide settings keep what the document or an earlier header
  // gave them unless this header says otherwise (the comm port and the SSH
  // settings are read only when present); the document's own values start
  // from their defaults.
  bvdoc::ProjectSettings& settings = bvdoc::Settings();
  // These resets come before the first return, so even a header turned away at the "scada" check
  // has already cleared the watches and the supplement.
  simulationSpeed_ = 1;
  watchdog_ = false;
  constIf_ = true;
  supplementUse_ = false;
  supplementHead_.clear();
  supplementBody_.clear();
  watches_.clear();

  const int32_t schema = ReadArchiveSchema(archive);
  settings.projectVersion = ReadInt(archive, "qvversion", "0");
  // The message is only a warning and reading goes on after it. A version of 0 skips the test
  // altogether: schema 103 with version 0 gives no message, while schema 103 with any other
  // version does.
  if (settings.projectVersion != 0 &&
      (settings.projectVersion > ScadaPackage::AppVersionNumber() || schema > kNewestArchiveSchema))
    AppMessageBoxId(txt::kNewerProject, MB_OK);
  if (ReadInt(archive, "scada", "0") == 0) return false;

  settings.panes[bvdoc::kPane2D] = ReadInt(archive, "panel2DSCADA", "0");
  settings.panes[bvdoc::kPane3D] = ReadInt(archive, "panel3DSCADA", "0");
  settings.panes[bvdoc::kPaneProperties] = ReadInt(archive, "panelPropsSCADA", "0");
  settings.panes[bvdoc::kPaneConsole] = ReadInt(archive, "panelConsoleSCADA", "0");
  settings.panes[bvdoc::kPaneRecorder] = ReadInt(archive, "panelDataRecorderSCADA", "0");
  // The 3D pane keeps its stored value only while the 2D pane holds 6. With 2D at 0 and 3D at 2,
  // the 3D pane ends up at 6.
  if (settings.panes[bvdoc::kPane2D] != 6) settings.panes[bvdoc::kPane3D] = 6;
  settings.playback = ReadInt(archive, "playbackSCADA", "0");
  autoStart_ = ReadFlag(archive, "ShouldAutoStartSCADA", "0");
  bundle_ = ReadFlag(archive, "ShouldBundleSCADA", "1");
  settings.lockCamera = ReadFlag(archive, "ShouldLockCameraSCADA", "0");
  programTitle_ = ReadText(archive, "SCADAProgramTitle", "");
  // This must follow the pane reads above, because it replaces whatever the archive stored for the
  // console and the recorder.
  if (!ScadaPackage::IsTestDebugEnabled()) {
    settings.panes[bvdoc::kPaneConsole] = 7;
    settings.panes[bvdoc::kPaneRecorder] = 7;
  }
  title_ = ReadText(archive, "title", "");
  description_ = ReadText(archive, "description", "");
  target = ReadText(archive, "target", "SIM.SIM.SIMULATION");

  // Without a "config" block, configData and clock keep what the caller put in them, so the caller
  // has to start them from usable values.
  if (archive.HasBlock("config")) {
    CBvArchiveBlock block(archive, "config");
    configData = ReadText(archive, "data", nullptr);
    archive.Attribute("clkspd") >> clock.words[0];
    ReadInt(archive, "simspd", nullptr);  // stored, but a run always starts at speed 1
    watchdog_ = ReadFlag(archive, "usewdt", nullptr);
    constIf_ = ReadFlag(archive, "constif", nullptr);
    if (archive.HasAttribute("commport")) settings.commPort = ReadInt(archive, "commport", nullptr);
    // Address, user and password are stored as enciphered hex text and go through DecipherSetting;
    // the sudo flag is stored as a plain number.
    if (archive.HasAttribute("SSH_IP"))
      settings.ssh.address = bvdoc::DecipherSetting(ReadText(archive, "SSH_IP", nullptr));
    if (archive.HasAttribute("SSH_User"))
      settings.ssh.user = bvdoc::DecipherSetting(ReadText(archive, "SSH_User", nullptr));
    if (archive.HasAttribute("SSH_Pass"))
      settings.ssh.password = bvdoc::DecipherSetting(ReadText(archive, "SSH_Pass", nullptr));
    if (archive.HasAttribute("SSH_Sudo")) settings.ssh.sudo = ReadFlag(archive, "SSH_Sudo", "0");
  }
  if (archive.HasBlock("plugins")) {
    CBvArchiveBlock block(archive, "plugins");
    plugins_->ReadSettings(archive);
  }
  if (archive.HasBlock("supplement")) {
    CBvArchiveBlock block(archive, "supplement");
    supplementUse_ = ReadFlag(archive, "use", nullptr);
    supplementHead_ = ReadText(archive, "head", nullptr);
    supplementBody_ = ReadText(archive, "body", nullptr);
  }
  if (archive.HasBlock("debug")) {
    CBvArchiveBlock block(archive, "debug");
    // The loop counts on the inner block, which closes at the end of each pass, to move the
    // archive on to the next "watch" element.
    while (archive.HasBlock("watch")) {
      CBvArchiveBlock watch(archive, "watch");
      watches_.push_back(ReadText(archive, "expr", nullptr));
    }
  }

  std::wstring product, family, name;
  SplitTargetName(target, product, family, name);
  // The device is loaded in a local pointer and moved into device_ only afterwards. A failed load
  // leaves device_ null instead of keeping the former device, so the code and the error text are
  // held apart for the message below.
  auto device = std::make_unique<PMPICDevice>();
  std::wstring error;
  const int code = device->Load(product, name, error);
  if (code != 0) device.reset();
  device_ = std::move(device);
  if (device_) return true;

  loadMessage = FormatMessageText(LoadStringText(txt::kDeviceNotLoaded), {target, std::to_wstring(code)});
  if (!error.empty()) loadMessage += L"\r\n" + error;
  loadMessage += L"\r\n\r\n" + LoadStringText(txt::kDeviceNotForProgram);
  return false;
}

// The result is true on every path that returns. hasKind1 and hasKind0 are only ever raised here,
// never cleared, so the caller starts them at false.
bool CPellmarkDoc::LoadSecondHalfArchiveData(CBvArchive& archive, bool& hasKind1, bool& hasKind0,
                                             const std::wstring& target, const std::wstring& configData,
                                             const bvdoc::ClockRecord& clock) {
  PMPICDevice* device = device_.get();
  TraceRecordF(__FILE__, __PRETTY_FUNCTION__, __LINE__, 0, "Chip %s",
               device ? Utf16ToUtf8(device->GetDeviceInfo().name).c_str() : "");
  if (device) {
    // The configuration text belongs to the chip named in target, so it is handed over only if the
    // loaded device answers to that name in one of its two forms. The clock is set either way.
    if (target == device->GetTargetName(true) || target == device->GetDeviceInfo().name)
      device->SetConfigText(configData);
    device->SetClock(clock.words[0]);
  }

  plugins_->SetDevice(device);
  if (device) {
    // Every icon of the project's macros is fitted to the new device.
    for (PMFlowline* macro : GetMacroList(false))
      for (PMCommand* icon = macro->GetFirst(); icon; icon = PMCommand::NextInTree(icon)) icon->FitToDevice(*device);
  }
  // With no device or a clock of 0 the time base falls back to 4 MHz, 250 ns per tick, which also
  // avoids a division by zero. A 20 MHz clock gives 50 ns.
  const uint32_t hz = device ? device->GetClock().current : 0;
  instruments_->SetRecorderTimeBase(1.0 / (hz ? hz : 4000000.0));

  // A comm port of 0 means none is chosen. Port 3 is looked up as "COM3" and set only if the
  // system lists it; otherwise the device's port is left alone.
  if (device && device->GetPortList() && bvdoc::Settings().commPort != 0) {
    std::vector<CComsPort::PortDetails> ports;
    if (device->GetSystemPorts(ports)) {
      const std::wstring wanted = L"COM" + std::to_wstring(bvdoc::Settings().commPort);
      for (const CComsPort::PortDetails& port : ports)
        if (port.name == wanted) device->SetCommPort(port.name);
    }
  }

  BvCmpnt* root = manager_->GetRoot();
  // The manager must already have a root here, as root is used unchecked from this point on. Only
  // its header may be absent.
  if (root->GetHeader()) root->GetHeader()->guid = NewGuidString();
  // No block is opened for "components", unlike the layout and the key map: the manager gets the
  // archive while it still stands in front of that element.
  if (archive.HasBlock("components")) manager_->Serialize(archive);
  if (archive.HasBlock("layout")) {
    CBvArchiveBlock block(archive, "layout");
    layout_ = layoutReader_->Read(archive);
  }
  if (archive.HasBlock("keymap")) {
    CBvArchiveBlock block(archive, "keymap");
    keyMap_.Serialize(archive);
  }
  if (archive.HasBlock("variables")) {
    CBvArchiveBlock block(archive, "variables");
    while (archive.HasBlock("def")) {
      std::unique_ptr<CBvArchiveObj> object(archive.LoadObject(L"def", "variable"));
      auto* variable = dynamic_cast<Variable*>(object.get());
      // In strict mode this throws; otherwise the element is skipped and object frees whatever was
      // loaded.
      if (!variable) archive.ThrowIfStrict("A \"def\" element holds no variable");
      if (!variable) continue;
      // The record is allocated before object lets go of the variable, so a failed allocation
      // cannot leak it. From then on ownsVariable marks the record as the owner.
      auto record = std::make_unique<BvCmpntVar>();
      object.release();
      record->variable = variable;
      record->included = 1;
      record->ownsVariable = 1;
      // The table takes over the record only when Add accepts it; a refused record is destroyed at
      // the end of the pass.
      if (root->Variables().Add(record.get())) record.release();
    }
  }
  while (archive.HasBlock("flowline")) {
    std::unique_ptr<CBvArchiveObj> object(archive.LoadObject(L"flowline", "flowline"));
    auto* flowline = dynamic_cast<PMFlowline*>(object.get());
    if (!flowline) archive.ThrowIfStrict("A \"flowline\" element holds no macro");
    if (!flowline) continue;
    // Ownership passes to the root component with the next call, so object must not delete the
    // macro as well.
    object.release();
    root->AddMacroForFlowline(flowline);
  }

  // The wait cursor is up for the whole load (LoadFiles).
  definitions_->RunInitialise(*manager_);
  // By now the tree, variables and macros are in and RunInitialise has run, and the tree lock
  // below is not yet held.
  FireConnectionEvent();

  ScopedLock tree(manager_->TreeLock());
  // The walk starts after the root, so the root's own layer does not count, and it ends early once
  // both flags are up. Layers other than 0 and 1 raise neither.
  for (BvCmpnt* c = root->NextInTree(root, true); c && !(hasKind1 && hasKind0);
       c = c->NextInTree(root, true)) {
    if (c->GetLayer() == 1) hasKind1 = true;
    if (c->GetLayer() == 0) hasKind0 = true;
  }
  return true;
}
