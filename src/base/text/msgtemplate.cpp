/*
 * Replaces "%1" to "%9" in one pass over the template, so inserted texts are not scanned, and
 * copies every other "%" as it stands.
 */
#include "base/text/msgtemplate.h"

namespace bvtext {

std::wstring FormatTemplate(const std::wstring& templ, std::span<const std::wstring> inserts) {
  std::wstring out;
  out.reserve(templ.size());
  for (size_t i = 0; i < templ.size(); ++i) {
    const wchar_t c = templ[i];
    if (c == L'%' && i + 1 < templ.size()) {
      const wchar_t d = templ[i + 1];
      // Only one digit counts: "%12" is insert 1 followed by "2".
      if (d >= L'1' && d <= L'9') {
        const size_t n = size_t(d - L'1');
        if (n < inserts.size()) {
          out += inserts[n];
          ++i;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

}  // namespace bvtext
