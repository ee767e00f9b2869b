// Dictionary files are read from the languages folder and may be damaged
// or hostile: the merge and the header read must refuse them cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive.h"
#include "archive/dictionary/dictionary.h"
#include "archive/dictionary/languages.h"
#include "base/text/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    CBvArchive archive;
    if (archive.AttachBuffer(data, size, CBvArchive::kLoad)) {
      CDictionary dict;
      try {
        dict.MergePhraseFile(archive);
      } catch (const CBvArchiveException&) {
      }
      dict.TranslateUtf8("Open", "");
    }
  }
  {
    CBvArchive archive;
    archive.SetChunkFilter(0x64657363, 0xFFFFFFFF);
    if (archive.AttachBuffer(data, size, CBvArchive::kLoad | CBvArchive::kChunkFilter)) {
      try {
        archive.BeginBlock("language");
        archive.ReadAttributeText(L"dest");
        ParseCharsetText(Utf16ToUtf8(archive.ReadAttributeText(L"charset", "0")));
      } catch (const CBvArchiveException&) {
      }
    }
  }
  return 0;
}
