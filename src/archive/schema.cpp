/*
 * Reads a project archive's format number and checks it before storing it; for a lenient archive
 * RefuseOldSchema just returns, so an old number is stored too.
 */
#include "archive/schema.h"

#include "base/text/convert.h"
#include "uiseam/texts.h"

void CBvArchive::RefuseOldSchema() {
  if (!m_strict) return;  // a lenient reader reads on
  ThrowArchiveError(Utf16ToUtf8(LoadStringText(txt::kOldArchiveFormat)));
}

void ReadArchiveInt(CBvArchiveAttr attribute, int32_t& value) { attribute >> value; }

int32_t ReadArchiveSchema(CBvArchive& archive) {
  int32_t schema = 0;
  ReadArchiveInt(archive.Attribute("schema"), schema);
  if (schema < kOldestArchiveSchema) archive.RefuseOldSchema();
  archive.SetSchema(schema);
  return schema;
}
