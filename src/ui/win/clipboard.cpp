#include "ui/win/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace bvui {

void SetClipboardText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  // One character per byte, as 8-bit text is.
  clipboard->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

bool GetClipboardText(std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasText()) return false;
  const QByteArray bytes = data->text().toLatin1();
  text.assign(bytes.constData(), size_t(bytes.size()));
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return true;
}

void SetClipboardUnicodeText(const std::wstring& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  const size_t zero = text.find(L'\0');
  clipboard->setText(QString::fromStdWString(zero == std::wstring::npos ? text : text.substr(0, zero)));
}

bool GetClipboardUnicodeText(std::wstring& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasText()) return false;
  text = data->text().toStdWString();
  const size_t zero = text.find(L'\0');
  if (zero != std::wstring::npos) text.resize(zero);
  return true;
}

}  // namespace bvui
