#include "archive/schema.h"

#include "base/text/convert.h"
#include "uiseam/appmessagebox.h"

void CBvArchive::RefuseOldSchema() {
  if (!m_strict) return;  // a lenient reader reads on
  std::wstring text = LoadStringText(kOldSchemaStringId);
  if (text.empty()) text = L"The project was saved in an older format that this version cannot open.";
  ThrowArchiveError(Utf16ToUtf8(text));
}

void ReadArchiveInt(CBvArchiveAttr attribute, int32_t& value) { attribute >> value; }
