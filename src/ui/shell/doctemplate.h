// The application's only document template: it holds at most one project
// document, never makes an untitled one, closes the open project before
// another one opens, rescans the device-description folders before every
// open, and gives its document strings only while a project is open.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CPellmarkDoc;

namespace bvshell {

// The document strings of an open project (string 120, parts split at "\n").
inline constexpr uint32_t kDocStringsId = 120;
// The template's own strings (filter name in field 3, extension in field 4).
inline constexpr uint32_t kTemplateStringsId = 266;
// "Failed to create empty document."
inline constexpr uint32_t kFailedToCreateDocId = 61700;

// Field `index` (from 0) of a text split at "\n"; nothing when it has fewer.
bool DocStringPart(const std::wstring& text, int index, std::wstring& out);

// Whether the last open went through the template's two-argument open.
bool OpenedThroughTemplate();

class CMultiViewSingleDocTemplate {
 public:
  // `make` makes a new document (null: it could not be made); `rescan`
  // rescans the device-description folders.
  CMultiViewSingleDocTemplate(std::function<std::unique_ptr<CPellmarkDoc>()> make, std::function<void()> rescan);
  ~CMultiViewSingleDocTemplate();
  CMultiViewSingleDocTemplate(const CMultiViewSingleDocTemplate&) = delete;
  CMultiViewSingleDocTemplate& operator=(const CMultiViewSingleDocTemplate&) = delete;

  // The open document, or null.
  CPellmarkDoc* GetDocument() const { return document_.get(); }
  bool GetDocString(std::wstring& out, int index) const;
  // Why the last open failed ("file": reason); empty after one that did not.
  const std::wstring& LastFailure() const { return lastFailure_; }

  // Closes the open document first, then opens through the template.
  CPellmarkDoc* OpenDocumentFile(const std::wstring& path, bool makeVisible = true);
  // Opens `path` as a new document; null (and no document) when it fails.
  CPellmarkDoc* OpenDocumentFile(bool throughTemplate, const std::wstring& path, bool makeVisible);
  // Closes and frees the open document.
  void CloseDocument();

 private:
  std::function<std::unique_ptr<CPellmarkDoc>()> make_;
  std::function<void()> rescan_;
  std::unique_ptr<CPellmarkDoc> document_;
  std::wstring lastFailure_;
};

}  // namespace bvshell
