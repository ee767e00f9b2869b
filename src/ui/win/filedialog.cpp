/*
 * Turns a request for a path into one of Qt's static file dialogs and waits until the user has
 * answered. Opening and saving share one helper, which differs between them only in the Qt
 * function it calls.
 */
#include "ui/win/filedialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace bvui {

namespace {

std::optional<std::wstring> Run(bool open, const std::wstring& title, const std::wstring& start,
                                const std::vector<std::wstring>& filters) {
  QStringList list;
  for (const std::wstring& filter : filters) list << QString::fromStdWString(filter);
  // Over the window the user works in.
  QWidget* owner = QApplication::activeWindow();
  // The owner is null while none of the program's windows is active; the dialog then has no
  // parent.
  const QString caption = QString::fromStdWString(title), from = QString::fromStdWString(start);
  // Qt separates filters with two semicolons: "A (*.a)" and "B (*.b)" become "A (*.a);;B (*.b)".
  const QString chosen = open ? QFileDialog::getOpenFileName(owner, caption, from, list.join(";;"))
                              : QFileDialog::getSaveFileName(owner, caption, from, list.join(";;"));
  // Qt reports a cancelled dialog as an empty string.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdWString();
}

}  // namespace

std::optional<std::wstring> GetOpenFileName(const std::wstring& title, const std::wstring& start,
                                            const std::vector<std::wstring>& filters) {
  return Run(true, title, start, filters);
}

std::optional<std::wstring> GetSaveFileName(const std::wstring& title, const std::wstring& start,
                                            const std::vector<std::wstring>& filters) {
  return Run(false, title, start, filters);
}

}  // namespace bvui
