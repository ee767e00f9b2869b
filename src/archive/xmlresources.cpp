// Parsing XML kept as a resource of the program, and the template-folder scan.
#include <cstring>

#include "archive/xmltokens.h"
#include "platform/sys/resources.h"

XMLTokenNode* XMLTokens::ParseResource(uint16_t id, const char* type, XMLTokenNode* parent) {
  std::optional<std::string> bytes = bvsys::FindModuleResource(id, type ? type : "");
  if (!bytes) return nullptr;
  std::string_view text(*bytes);
  text = text.substr(0, std::min(text.size(), std::strlen(bytes->c_str())));
  return ParseText(text, parent);
}

int ScanXmlFolder(const std::wstring& /*folder*/, std::vector<std::wstring>& files,
                  std::vector<std::wstring>& kinds, std::vector<std::wstring>& titles) {
  files.clear();
  kinds.clear();
  titles.clear();
  return 0;
}
