/*
 * Owns the single open project document and replaces it on each open. An open refreshes through
 * rescan_, closes the old document, makes a new one and lets it load the path; document_ receives
 * it only after loading succeeded. A failed load therefore leaves no document, and lastFailure_
 * holds the reason.
 */
#include "ui/shell/doctemplate.h"

#include <atomic>
#include <utility>

#include "document/pellmarkdoc.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace bvshell {
namespace {

std::atomic<bool> g_throughTemplate{false};

}  // namespace

// Fields are separated by line feeds and counted from 0: in "a\nb\nc" index 1 gives "b", and index
// 3 returns false with an empty output. A field that exists but is empty still returns true.
bool DocStringPart(const std::wstring& text, int index, std::wstring& out) {
  size_t begin = 0;
  for (int i = 0; i < index; ++i) {
    const size_t next = text.find(L'\n', begin);
    if (next == std::wstring::npos) {
      out.clear();
      return false;
    }
    begin = next + 1;
  }
  const size_t end = text.find(L'\n', begin);
  out = text.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
  return true;
}

bool OpenedThroughTemplate() { return g_throughTemplate.load(); }

CMultiViewSingleDocTemplate::CMultiViewSingleDocTemplate(std::function<std::unique_ptr<CPellmarkDoc>()> make,
                                                         std::function<void()> rescan)
    : make_(std::move(make)), rescan_(std::move(rescan)) {}

CMultiViewSingleDocTemplate::~CMultiViewSingleDocTemplate() { CloseDocument(); }

bool CMultiViewSingleDocTemplate::GetDocString(std::wstring& out, int index) const {
  if (!document_) return false;
  std::wstring field;
  if (!DocStringPart(LoadStringText(kDocStringsId), index, field)) {
    out.clear();
    return false;
  }
  out = field;
  return true;
}

CPellmarkDoc* CMultiViewSingleDocTemplate::OpenDocumentFile(const std::wstring& path, bool makeVisible) {
  const std::wstring copy = path;  // the path may belong to the document closed now
  CloseDocument();
  return OpenDocumentFile(true, copy, makeVisible);
}

CPellmarkDoc* CMultiViewSingleDocTemplate::OpenDocumentFile(bool throughTemplate, const std::wstring& path,
                                                            bool /*makeVisible*/) {
  lastFailure_.clear();
  // Returns before anything is closed, so here an empty path keeps the current document; the
  // two-argument overload has closed it already.
  if (path.empty()) return nullptr;
  // The flag is not reset after the open: it tells how the latest attempt with a path was made.
  g_throughTemplate = throughTemplate;
  if (rescan_) rescan_();
  // One project document at a time: a document made while another lives
  // would take over the program-wide component tree from it.
  CloseDocument();
  std::unique_ptr<CPellmarkDoc> document = make_ ? make_() : nullptr;
  if (!document) {
    AppMessageBoxId(kFailedToCreateDocId, MB_OK | MB_ICONEXCLAMATION);
    lastFailure_ = LoadStringText(kFailedToCreateDocId);
    return nullptr;
  }
  const std::wstring previous = document->GetPathName();
  if (!document->OnOpenDocument(path)) {
    lastFailure_ = document->OpenFailure();
    if (!previous.empty()) document->SetPathName(previous, true);
    return nullptr;  // the failed document goes: no empty document remains
  }
  document_ = std::move(document);
  return document_.get();
}

void CMultiViewSingleDocTemplate::CloseDocument() {
  if (!document_) return;
  // The document gets its closing call while it is still alive and owned; only then is it
  // destroyed.
  document_->OnCloseDocument();
  document_.reset();
}

}  // namespace bvshell
