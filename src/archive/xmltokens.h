// The XML reader: turns UTF-8 (or ASCII) XML text into an element tree
// (archive/xmltree.h). It reads elements, attributes with quoted values, text,
// comments, processing instructions, CDATA sections, the five named entities
// and numeric character references; no document type declarations.
//
// A parse either gives a complete tree or, on malformed or truncated input,
// no tree at all; GetLastError then says what was wrong and where. A subclass
// may stop a parse early from OnElementOpened / OnElementClosed; the tree
// built up to that point is then the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/xmltree.h"

class CFile;

// The documentation export's scan of a folder's "*.xml" templates: empties
// the three lists (file names, kinds, titles) and fills nothing; returns 0.
int ScanXmlFolder(const std::wstring& folder, std::vector<std::wstring>& files,
                  std::vector<std::wstring>& kinds, std::vector<std::wstring>& titles);

class XMLTokens {
 public:
  // Deepest element nesting accepted by default; deeper input is refused.
  static constexpr size_t kDefaultMaxDepth = 2048;
  // Longest text or attribute value accepted by default, in bytes of the
  // input; a longer one is refused.
  static constexpr size_t kDefaultMaxValueBytes = size_t(64) << 20;

  XMLTokens();
  virtual ~XMLTokens();

  XMLTokens(const XMLTokens&) = delete;
  XMLTokens& operator=(const XMLTokens&) = delete;

  // Tree building. CreateElement appends a new element as the last child of
  // `parent` (a root when null); CreateAttribute replaces an attribute of the
  // same name. Text is a nameless element holding one nameless attribute.
  virtual XMLTokenNode* CreateElement(XMLTokenNode* parent, XmlName name);
  virtual XMLTokenAttr* CreateAttribute(XMLTokenNode* element, XmlName name);
  virtual bool AcceptNode(XMLTokenNode* element);
  // Returning false stops the parse at once; the tree built so far (this
  // element included) is the result. OnElementClosed may delete the element
  // it is handed when it returns true, unless that is the first element of
  // the parse: a reader that takes elements as they are read keeps the tree
  // from holding them all.
  virtual bool OnElementOpened(XMLTokenNode* element);
  virtual bool OnElementClosed(XMLTokenNode* element);

  // Parses UTF-8 text up to its end or its first zero byte. With a null
  // parent the first element is the document's root and the parse ends with
  // it; with a parent, the elements read are appended under it as a fragment.
  // Returns the first element created, or null.
  XMLTokenNode* ParseText(std::string_view text, XMLTokenNode* parent = nullptr);
  XMLTokenNode* ParseText(const char* text, XMLTokenNode* parent = nullptr);
  XMLTokenNode* ParseBytes(const void* data, size_t length, XMLTokenNode* parent = nullptr);
  // Wide text, converted to UTF-8 first.
  XMLTokenNode* ParseString(std::wstring_view text);
  // Parses a memory file from its current position; the position is left
  // after the bytes read. Any other kind of file is refused.
  XMLTokenNode* ParseFile(CFile* file);
  // Parses a resource of the program's own module (bvsys resources) up to
  // its first zero byte; null when the resource is not there.
  XMLTokenNode* ParseResource(uint16_t id, const char* type, XMLTokenNode* parent = nullptr);

  void SetTrimText(bool trim) { m_trimText = trim; }
  bool GetTrimText() const { return m_trimText; }
  void SetMaxDepth(size_t depth) { m_maxDepth = depth ? depth : 1; }
  size_t GetMaxDepth() const { return m_maxDepth; }
  void SetMaxValueBytes(size_t bytes) { m_maxValueBytes = bytes; }
  size_t GetMaxValueBytes() const { return m_maxValueBytes; }

  // Why the last parse gave no tree (empty after a parse that did not fail)
  // and the byte offset of the fault from the start of the input.
  const std::string& GetLastError() const { return m_error; }
  size_t GetErrorOffset() const { return m_errorOffset; }

 private:
  enum Token {
    kEnd,
    kOpen,
    kClose,
    kEmptyClose,
    kEndOpen,
    kPiOpen,
    kPiClose,
    kCdataOpen,
    kEquals,
    kName,
    kNumber,
    kQuoted,
    kText,
    kOther,
    kStop
  };

  XMLTokenNode* Parse(XMLTokenNode* parent);
  Token TagToken();
  Token ContentToken();
  Token SkipMisc();
  void Fail(const char* what);
  // False, with the first zero byte before `to` kept in m_zero, when the
  // bytes from m_zeroFree to `to` hold one; else they are known free of
  // zeros.
  bool ZeroFreeTo(const unsigned char* to);
  // False, with nothing stored, when the value is longer than allowed.
  bool SetText(XMLTokenAttr* attr, const unsigned char* b, const unsigned char* e, bool trim, bool unescape);

  const unsigned char* m_begin = nullptr;
  const unsigned char* m_pos = nullptr;
  const unsigned char* m_end = nullptr;
  const unsigned char* m_tokBegin = nullptr;
  const unsigned char* m_tokEnd = nullptr;
  // The plain reader's look for a zero byte (see ParseBytes): the bytes
  // before m_zeroFree hold none (null when the input was cut at its first
  // zero before the parse), and m_zero is the first one found.
  const unsigned char* m_zeroFree = nullptr;
  const unsigned char* m_zero = nullptr;
  // Bytes read between two looks.
  static constexpr size_t kZeroLook = 16 << 10;
  bool m_truncated = false;
  bool m_trimText = true;
  size_t m_maxDepth = kDefaultMaxDepth;
  size_t m_maxValueBytes = kDefaultMaxValueBytes;
  std::string m_error;
  size_t m_errorOffset = 0;
  std::wstring m_scratch;
};
