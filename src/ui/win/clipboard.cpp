#include "ui/win/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace bvui {
namespace {

// The clipboard's text; false when it holds none.
bool HeldText(QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasText()) return false;
  text = data->text();
  return true;
}

// Text ends at its first zero character, as the classic clipboard's does.
template <class Text>
void CutAtZero(Text& text) {
  const size_t zero = text.find(typename Text::value_type(0));
  if (zero != Text::npos) text.resize(zero);
}

}  // namespace

void SetClipboardText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  // One character per byte, as 8-bit text is.
  clipboard->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

bool GetClipboardText(std::string& text) {
  QString held;
  if (!HeldText(held)) return false;
  const QByteArray bytes = held.toLatin1();
  text.assign(bytes.constData(), size_t(bytes.size()));
  CutAtZero(text);
  return true;
}

void SetClipboardUnicodeText(const std::wstring& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  const size_t zero = text.find(L'\0');
  clipboard->setText(QString::fromStdWString(zero == std::wstring::npos ? text : text.substr(0, zero)));
}

bool GetClipboardUnicodeText(std::wstring& text) {
  QString held;
  if (!HeldText(held)) return false;
  text = held.toStdWString();
  CutAtZero(text);
  return true;
}

}  // namespace bvui
