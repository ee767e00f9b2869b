/*
 * Turns text ids into the words the program shows. LoadStringText asks the installed language
 * lookup first and falls back to the English catalogue in BuiltInText; OpenOutOfMemoryText builds
 * on it, reading two texts and putting one into the other. The only shared state is the atomic
 * lookup pointer, which may be exchanged while other threads read texts.
 */
#include "uiseam/texts.h"

#include <atomic>

#include "base/text/msgformat.h"
#include "belvor_version.h"

namespace {

std::atomic<StringLookupFunc> g_lookup{nullptr};

}  // namespace

StringLookupFunc SetStringLookup(StringLookupFunc lookup) { return g_lookup.exchange(lookup); }

StringLookupFunc CurrentStringLookup() { return g_lookup.load(); }

std::wstring BuiltInText(uint32_t id) {
  switch (id) {
    // The empty wide literal makes the product name wide by joining the two, which works only
    // while the macro is a string literal.
    case txt::kProgramCaption: return L"" BELVOR_PRODUCT_NAME;
    case txt::kGeneratedLocalsComment: return L"Local variables";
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
    // Memory running out may keep the language library from answering.
    case txt::kOpenOutOfMemory:
      return L"There is not enough memory to open the project: it ran out while %1. Closing other programs "
             L"may leave enough.";
    case txt::kStepUnpackingPackage: return L"unpacking the project file";
    case txt::kStepPackageContents: return L"reading the list of what the project file holds";
    case txt::kStepPackageProject: return L"taking the project out of the project file";
    case txt::kStepPackageDevice: return L"taking the target device's description out of the project file";
    case txt::kStepPackageOptions: return L"reading the project's options";
    case txt::kStepPackageComponents: return L"taking the component definitions out of the project file";
    case txt::kStepPackageLibraries: return L"taking the component libraries out of the project file";
    case txt::kStepPackageResources: return L"taking the pictures and other resources out of the project file";
    case txt::kStepProjectText: return L"reading the project";
    case txt::kStepProjectHeader: return L"reading the project's settings and loading its target device";
    case txt::kStepProjectPanel: return L"reading the panel's components and the program";
    // An id without English text reads empty rather than failing, so the caller has to cope with
    // that.
    default: return {};
  }
}

std::wstring LoadStringText(uint32_t id) {
  // Read once into a local: a second read after the null test could find the lookup already taken
  // out by another thread.
  const StringLookupFunc lookup = g_lookup.load();
  std::wstring text = lookup ? lookup(id) : std::wstring();
  // An empty answer counts as no answer, so a language that lacks the text still gets the English
  // one. Inserts stay unfilled here: kDeviceNotLoaded comes back with its %1 and %2 in place.
  return text.empty() ? BuiltInText(id) : text;
}

std::wstring OpenOutOfMemoryText(uint32_t step) {
  // Both texts go through the lookup separately, so each falls back to English on its own. With no
  // lookup, kStepProjectText gives "... it ran out while reading the project. ...", which is why
  // the step texts start in lower case and have no full stop.
  return FormatMessageText(LoadStringText(txt::kOpenOutOfMemory), {LoadStringText(step)});
}
