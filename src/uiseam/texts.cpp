#include "uiseam/texts.h"

#include <atomic>

#include "belvor_version.h"

namespace {

std::atomic<StringLookupFunc> g_lookup{nullptr};

}  // namespace

StringLookupFunc SetStringLookup(StringLookupFunc lookup) { return g_lookup.exchange(lookup); }

StringLookupFunc CurrentStringLookup() { return g_lookup.load(); }

std::wstring BuiltInText(uint32_t id) {
  switch (id) {
    case txt::kProgramCaption: return L"" BELVOR_PRODUCT_NAME;
    case txt::kCrashHeadline: return L"The program has stopped because of an error.";
    case txt::kCrashSendQuestion:
      return L"Do you want to send a report of this error? It helps to find and remove the fault.";
    case txt::kCrashReferenceLabel: return L"Reference: ";
    case txt::kCrashFaultLabel: return L"Fault:";
    case txt::kCrashOutsideNamedTask: return L"outside a named task";
    case txt::kOldArchiveFormat:
      return L"The project was saved in an older format that this version cannot open.";
    case txt::kOpenFailed: return L"The project could not be opened.";
    case txt::kDeviceNotLoaded: return L"The target device %1 could not be loaded (code %2).";
    default: return {};
  }
}

std::wstring LoadStringText(uint32_t id) {
  const StringLookupFunc lookup = g_lookup.load();
  std::wstring text = lookup ? lookup(id) : std::wstring();
  return text.empty() ? BuiltInText(id) : text;
}
