// Fuzz target: the project archive as the document reads it, through both
// of its readers (the header on the first worker, the second half on the
// other). The first byte picks the form: bit 0 clear, the rest is the
// archive's XML text, read as a project; set, the text is packed with the
// example's device description into a package file that the document opens
// as a user would. Bit 1 gives the package the "testdebug" option.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "document/pellmarkdoc.h"
#include "packwriter/packwriter.h"
#include "project/package/scadapackage.h"
#include "tasks/backtask.h"
#include "uiseam/appmessagebox.h"

namespace {

constexpr const char* kDevice =
    "<description><device product=\"SCADA\" family=\"SCADA\" name=\"Panel\" file=\"Panel\" bits=\"32\" "
    "proglang=\"C\"><adc bits=\"10\"/><clock master_divider=\"1\" max_speed=\"20000000\" prescale_bits=\"1\" "
    "fixed=\"0\" default=\"1000000\" value=\"1000000\"/></device></description>";

struct Harness {
  Harness() {
    SetMessageBoxBackend(&boxes);
    SetProgressDialogHost(&progress);
    ScadaPackage::SetAppVersionNumber(65536);
    path = "/tmp/fuzz-project-archive-" + std::to_string(::getpid()) + ".bscada";
  }
  HeadlessMessageBox boxes;
  HeadlessProgressHost progress{1};
  CPellmarkDoc document;
  std::string path;
};

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness;
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CPellmarkDoc& document = harness->document;
  if (!(data[0] & 1)) {
    CBvArchive archive;
    if (archive.AttachBuffer(text.data(), text.size(), CBvArchive::kLoad) && archive.GetXMLTree()) {
      try {
        document.Serialize(archive);
      } catch (const std::exception&) {
      }
    }
  } else {
    bvpack::PackContents contents;
    contents.project = text;
    contents.device = kDevice;
    contents.options = {"version:65536"};
    if (data[0] & 2) contents.options.push_back("testdebug:yes");
    std::string payload;
    if (!bvpack::BuildPayload(contents, payload, nullptr)) return 0;
    std::ofstream(harness->path, std::ios::binary | std::ios::trunc) << bvpack::WrapPayload(payload);
    document.LoadFiles({Utf8ToUtf16(harness->path)});
  }
  document.OnCloseDocument();
  harness->boxes.Clear();
  return 0;
}
