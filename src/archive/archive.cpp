#include "archive/archive.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include "archive/checksum.h"
#include "archive/container.h"
#include "archive/headerfile.h"
#include "archive/internal/xmlslab.h"
#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"

namespace {

const wchar_t kClassType[] = L"class_type";

// The "class_type" attribute of an element (its name without regard to
// case), found without measuring or widening the name.
const XMLTokenAttr* FindClassType(const XMLTokenNode* element) {
  static const XmlNarrowName name("class_type");
  return FindXmlAttr(element, name);
}

// The exact "class_type" of an element (name of the attribute without regard
// to case, value with it).
bool ClassTypeIs(const XMLTokenNode* element, const wchar_t* classType) {
  const XMLTokenAttr* a = FindClassType(element);
  return a && a->ValueEquals(classType);
}

// The exact "class_type" of an element, the type given as UTF-8.
bool ClassTypeIs(const XMLTokenNode* element, const XmlNarrowName* classType) {
  const XMLTokenAttr* a = FindClassType(element);
  return a && classType->IsValueOf(*a);
}

// A reader's default value as wide text: ASCII (nearly every default is a
// short number) widened as it stands, anything else converted.
std::wstring WideDefault(const char* text) {
  std::wstring wide;
  for (const char* p = text; *p; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return Utf8ToUtf16(text);
    wide += static_cast<wchar_t>(*p);
  }
  return wide;
}

// The reader that hands each element to the archive's watch.
class WatchedXMLParse : public XMLTokens {
 public:
  explicit WatchedXMLParse(BvArchiveElementWatch& watch) : m_watch(watch) {}
  bool OnElementOpened(XMLTokenNode* element) override {
    m_watch.Opened(element);
    return true;
  }
  bool OnElementClosed(XMLTokenNode* element) override {
    m_watch.Closed(element);
    return true;
  }

 private:
  BvArchiveElementWatch& m_watch;
};

}  // namespace

void ThrowArchiveError(const std::string& message) { throw CBvArchiveException(message); }

// ---------------------------------------------------------------------------
// BvArchXMLParse

void BvArchXMLParse::SetStopPath(std::wstring_view path) {
  m_exact = true;
  size_t star = path.find(L".*");
  if (star != std::wstring_view::npos) {
    m_exact = false;
    path = path.substr(0, star);
  }
  m_stopPath.assign(path);
}

bool BvArchXMLParse::PathIs(const XMLTokenNode* element) const {
  // The path leaves out the top element unless it is the element itself.
  std::wstring path = element->Name();
  for (const XMLTokenNode* a = element->Parent(); a && a->Parent(); a = a->Parent())
    path = a->Name() + L"." + path;
  return path == m_stopPath;
}

bool BvArchXMLParse::OnElementOpened(XMLTokenNode* element) {
  return m_stopPath.empty() || !m_exact || !PathIs(element);
}

bool BvArchXMLParse::OnElementClosed(XMLTokenNode* element) {
  return m_stopPath.empty() || m_exact || !PathIs(element);
}

// ---------------------------------------------------------------------------
// Opening and closing

CBvArchive::CBvArchive() = default;

CBvArchive::CBvArchive(CFile* file) { Attach(file, kLoad); }

CBvArchive::~CBvArchive() {
  try {
    Close();
  } catch (...) {
    // A failing file write while finishing cannot be reported from here.
  }
}

void CBvArchive::ThrowIfStrict(const std::string& message) {
  if (m_strict) ThrowArchiveError(message);
}

void CBvArchive::SetCipherKey(const uint8_t* key16) {
  if (key16) {
    m_cipherStrength = 32;
    std::memcpy(m_cipherKey, key16, sizeof m_cipherKey);
  } else {
    m_cipherStrength = 0;
    std::memset(m_cipherKey, 0, sizeof m_cipherKey);
  }
  if (m_writer) m_writer->SetKey(m_cipherStrength ? m_cipherKey : nullptr, m_cipherStrength);
}

bool CBvArchive::Attach(CFile* file, unsigned flags) {
  Close();
  m_load = (flags & kLoad) != 0;
  if (!file) return false;
  if (!m_fileAccess && !dynamic_cast<CMemFile*>(file)) {
    m_loadError = "critical error";
    return false;
  }
  if (!m_load) {
    // Archives are stored only through Open.
    m_loadError = "critical error";
    return false;
  }
  m_tagState = 0;
  m_depth = 0;
  m_childMode = (flags & kChildElements) != 0;
  m_names.clear();
  m_file = file;
  m_ownsFile = false;
  m_started = Start(flags);
  return m_started;
}

bool CBvArchive::Open(const std::string& path, unsigned flags, const std::wstring& header) {
  Close();
  if (!m_fileAccess) {
    m_loadError = "critical error";
    return false;
  }
  m_tagState = 0;
  m_depth = 0;
  m_load = (flags & kLoad) != 0;
  m_childMode = (flags & kChildElements) != 0;
  m_names.clear();
  auto file = std::make_unique<CHeaderFile>();
  bool opened;
  if (m_load) {
    opened = file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
  } else {
    opened =
        file->Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary);
    if (opened && !header.empty()) file->WriteHeader(header);
  }
  if (!opened) {
    m_loadError = "cannot open " + path;
    return false;
  }
  m_filePath = path;
  m_file = file.release();
  m_ownsFile = true;
  m_started = Start(flags);
  if (!m_started && m_ownsFile && m_file) {
    // A load that failed has already released its file; a store that
    // could not start must not leave it open either.
    m_file->Close();
    delete m_file;
    m_file = nullptr;
    m_ownsFile = false;
  }
  return m_started;
}

bool CBvArchive::AttachBuffer(const void* bytes, size_t length, unsigned flags) {
  if (!(flags & kLoad)) {
    Close();
    return false;
  }
  // Everything is read at Start, so the file reads the caller's bytes where
  // they are.
  CMemFile mem;
  if (bytes && length) mem.Borrow(std::string_view(static_cast<const char*>(bytes), length), nullptr);
  return Attach(&mem, flags);
}

bool CBvArchive::AttachBuffer(const char* text, unsigned flags) {
  return AttachBuffer(text ? text : "", text ? std::strlen(text) : 0, flags);
}

bool CBvArchive::AttachBuffer(const std::wstring& text, unsigned flags) {
  std::string utf8 = Utf16ToUtf8(text);
  size_t zero = utf8.find('\0');
  if (zero != std::string::npos) utf8.resize(zero);
  return AttachBuffer(utf8.data(), utf8.size(), flags);
}

bool CBvArchive::AttachTree(XMLTokenNode* root, unsigned flags) {
  if (root && root == m_tree.Get()) m_tree.Release();  // keep it alive through Close
  Close();
  if (!root) return false;
  m_load = true;
  m_childMode = (flags & kChildElements) != 0;
  m_tagState = 0;
  m_depth = 0;
  m_names.clear();
  m_tree.Assign(root);
  SetCurrent(root);
  m_file = nullptr;
  m_ownsFile = false;
  m_started = true;
  return true;
}

bool CBvArchive::ParseInto(CFile* file) {
  XMLTokenNode* tree;
  std::string error;
  if (!m_stopPath.empty()) {
    BvArchXMLParse reader;
    reader.SetStopPath(m_stopPath);
    tree = reader.ParseFile(file);
    error = reader.GetLastError();
  } else if (m_elementWatch) {
    WatchedXMLParse reader(*m_elementWatch);
    tree = reader.ParseFile(file);
    error = reader.GetLastError();
  } else {
    XMLTokens reader;
    tree = reader.ParseFile(file);
    error = reader.GetLastError();
  }
  if (!tree) {
    m_loadError = error.empty() ? "no XML element" : error;
    return false;
  }
  m_tree.Assign(tree);
  SetCurrent(tree);
  return true;
}

bool CBvArchive::Start(unsigned flags) {
  m_raw = (flags & kRaw) != 0;
  m_loadError.clear();
  if (!m_file) return false;
  if (!m_load) return StartStore(flags);

  uint8_t head[12];
  size_t got = m_file->Read(head, sizeof head);
  if (got) m_file->Seek(-static_cast<int64_t>(got), CFile::current);
  bool result = false;
  if (CBvArchiveZlib::IsContainer(head, got)) {
    result = LoadContainer(flags);
  } else if (flags & kCompressed) {
    m_loadError = "not a compressed archive";
  } else {
    result = m_raw ? LoadRawBytes() : ParseInto(m_file);
  }

  if (m_ownsFile) {
    // A loaded archive never holds its file open.
    m_file->Close();
    delete m_file;
    m_file = nullptr;
    m_ownsFile = false;
  }
  return result;
}

bool CBvArchive::StartStore(unsigned flags) {
  if (flags & kCompressed) {
    m_writer = std::make_unique<CBvArchiveZlib>();
    m_writer->SetKey(m_cipherStrength ? m_cipherKey : nullptr, m_cipherStrength);
    m_writer->SetChunkLimit(0);
    m_writer->Begin(m_file);
  } else if (!m_raw) {
    WriteText(L"<" + m_rootName + L">\n");
  }
  return true;
}

bool CBvArchive::LoadRawBytes() {
  const uint64_t pos = m_file->GetPosition();
  const uint64_t length = m_file->GetLength();
  const size_t size = length > pos ? static_cast<size_t>(length - pos) : 0;
  if (!size) return false;
  m_rawData = static_cast<uint8_t*>(std::malloc(size));
  if (!m_rawData) return false;
  m_rawSize = m_file->Read(m_rawData, size);
  return m_rawSize != 0;
}

bool CBvArchive::LoadContainer(unsigned flags) {
  CBvArchiveZlib reader;
  reader.SetKey(m_cipherStrength ? m_cipherKey : nullptr, m_cipherStrength);
  if (m_inflateLimit != 0) reader.SetOutputLimit(m_inflateLimit);
  reader.SetOutputWatch(m_outputWatch);
  reader.SetChecksumByCaller(m_raw && m_rawCrcByCaller);
  uint32_t value = 0, mask = 0;
  if (flags & kChunkFilter) {
    value = m_filterValue;
    mask = m_filterMask;
  }
  CMemFile mem;
  // XML content is read as the children of the root element.
  if (!m_raw) {
    const std::string open = Utf16ToUtf8(L"<" + m_rootName + L">");
    mem.Write(open.data(), open.size());
  }
  const int rc = reader.Read(m_file, &mem, value, mask);
  if (rc == CBvArchiveZlib::kTooLarge) {
    m_loadError = "compressed archive too large to unpack (at most " +
                  std::to_string(m_inflateLimit ? m_inflateLimit : CBvArchiveZlib::kDefaultOutputLimit) +
                  " bytes)";
    return false;
  }
  if (rc == CBvArchiveZlib::kRefused && m_outputWatch) {
    m_loadError = m_outputWatch->Why();
    return false;
  }
  if (rc != CBvArchiveZlib::kOk) {
    m_loadError = "compressed archive unreadable (code " + std::to_string(rc) + ")";
    return false;
  }
  if (m_raw) {
    // The inflated bytes are handed over as they are, without a copy.
    m_rawData = mem.DetachBuffer(m_rawSize);
    m_rawCrc = reader.OutputCrc();
    m_rawCrcKnown = true;
    return m_rawData != nullptr;
  }
  const std::string close = Utf16ToUtf8(L"</" + m_rootName + L">");
  mem.Write(close.data(), close.size());
  mem.SeekToBegin();
  return ParseInto(&mem);
}

void CBvArchive::Close() {
  // Whatever happens while finishing, the archive ends up closed.
  struct Finally {
    CBvArchive* a;
    ~Finally() { a->Release(); }
  } finally{this};
  if (m_started && !m_load && m_file) {
    if (m_writer) {
      m_writer->Finish();
    } else if (!m_raw) {
      std::wstring name = m_rootName.substr(0, m_rootName.find_first_of(L" \t"));
      WriteText(L"</" + name + L">\n");
    }
  }
}

void CBvArchive::Release() {
  if (m_started) {
    // The key serves one opened archive; it is set again for the next.
    m_cipherStrength = 0;
    std::memset(m_cipherKey, 0, sizeof m_cipherKey);
  }
  m_writer.reset();
  m_tree.Reset();
  FreeLeftBlocks();
  // The document's tree is gone: its thread's slab need not wait for
  // another, and the blocks kept for the next tree are cut to what this one
  // took.
  bvxml::SlabHeap::EndDocument();
  SetCurrent(nullptr);
  if (m_ownsFile && m_file) {
    try {
      if (m_started) m_file->Close();
    } catch (...) {
    }
    delete m_file;
  }
  m_file = nullptr;
  m_ownsFile = false;
  m_started = false;
  // Raw bytes nobody took are freed here.
  std::free(m_rawData);
  m_rawData = nullptr;
  m_rawSize = 0;
  m_rawCrcKnown = false;
  m_tagState = 0;
  m_depth = 0;
}

bool CBvArchive::GetRawData(void** data, size_t* size, uint32_t* crc) {
  if (!m_raw || !m_rawData || !m_rawSize) return false;
  if (data) *data = m_rawData;
  if (size) *size = m_rawSize;
  if (crc) *crc = m_rawCrcKnown ? m_rawCrc : BvCrc32(0, m_rawData, m_rawSize);
  m_rawData = nullptr;  // now the caller's
  m_rawSize = 0;
  return true;
}

XMLTokenNode* CBvArchive::GetXMLTree() {
  if (!m_load) {
    ThrowIfStrict("Can not read XML tree in this archive");
    return nullptr;
  }
  return m_tree.Get();
}

// ---------------------------------------------------------------------------
// Text output

void CBvArchive::WriteBytes(const void* bytes, long length) {
  if (!bytes) return;
  size_t n = length < 0 ? std::strlen(static_cast<const char*>(bytes)) : static_cast<size_t>(length);
  if (m_writer)
    m_writer->Write(bytes, n);
  else if (m_file)
    m_file->Write(bytes, n);
}

void CBvArchive::WriteText(std::wstring_view text) {
  std::string bytes = Utf16ToUtf8(text);
  WriteBytes(bytes.data(), static_cast<long>(bytes.size()));
}

void CBvArchive::WriteTextUtf8(std::wstring_view text) {
  std::string bytes = Utf16ToUtf8(text);
  WriteBytes(bytes.data(), static_cast<long>(bytes.size()));
}

std::wstring CBvArchive::WriteIndent(int delta) const {
  int count = (m_depth + delta) * m_indentWidth;
  return count > 0 ? std::wstring(static_cast<size_t>(count), m_indentTabs ? L'\t' : L' ') : std::wstring();
}

void CBvArchive::NewChunk(uint32_t id) {
  if (!m_load && m_writer) m_writer->NewChunk(id);
}

// ---------------------------------------------------------------------------
// Blocks

XMLTokenNode* CBvArchive::FindBlock(const std::wstring& name, const wchar_t* classType) const {
  if (!m_current) return nullptr;
  XMLTokenNode* child = m_current->FindChild(name.c_str());
  if (classType && *classType) {
    while (child && !ClassTypeIs(child, classType)) child = child->NextSameNamedNode();
  }
  return child;
}

const XMLTokenAttr* CBvArchive::FindCurrentAttribute(const XmlNarrowName& name) {
  // Readers ask for attributes in about the order they were written (and
  // often twice in a row: is it there, then its value), so the search
  // starts at the last one found and wraps round. Names on an element are
  // unique, so where it starts does not change what it finds.
  if (!m_current->MayHaveAttribute(name.Sign())) return nullptr;
  XMLTokenAttr* first = m_current->FirstAttribute();
  XMLTokenAttr* start = m_attrHint ? m_attrHint : first;
  for (XMLTokenAttr* a = start; a; a = a->Next()) {
    if (name.Matches(a->Name())) return m_attrHint = a;
  }
  for (XMLTokenAttr* a = first; a != start; a = a->Next()) {
    if (name.Matches(a->Name())) return m_attrHint = a;
  }
  return nullptr;
}

void CBvArchive::CloseStartTag() {
  if (m_tagState == 1) {
    WriteText(L">\n");
    m_tagState = 2;
  }
}

bool CBvArchive::BeginBlock(const std::wstring& name, const wchar_t* classType) {
  if (m_load) {
    if (m_current) {
      XMLTokenNode* child = FindBlock(name, classType);
      if (!child) {
        ThrowIfStrict("No child block <" + Utf16ToUtf8(name) + ">");
        return false;
      }
      SetCurrent(child);
    }
    ++m_depth;
    m_tagState = m_childMode ? 2 : 1;
    return true;
  }
  CloseStartTag();
  m_names.clear();
  WriteText(WriteIndent(0) + L"<" + name + L" ");
  if (classType && *classType) {
    WriteText(std::wstring(kClassType) + L"='" + classType + L"' ");
    m_names += "<class_type>";
  }
  ++m_depth;
  m_tagState = 1;
  if (m_childMode) {
    WriteText(L">\n");
    m_tagState = 2;
  }
  return true;
}

XMLTokenNode* CBvArchive::FindBlock(const XmlNarrowName& name, const XmlNarrowName* classType) const {
  if (!m_current) return nullptr;
  XMLTokenNode* child = FindXmlChild(m_current, name);
  if (classType) {
    while (child && !ClassTypeIs(child, classType)) child = child->NextSameNamedNode();
  }
  return child;
}

bool CBvArchive::BeginBlock(const char* name, const char* classType) {
  if (!m_load) {
    std::wstring type = classType ? Utf8ToUtf16(classType) : std::wstring();
    return BeginBlock(Utf8ToUtf16(name), classType ? type.c_str() : nullptr);
  }
  if (!m_current) return EnterFoundBlock(nullptr, nullptr);
  const XmlNarrowName wanted(name ? name : "");
  std::optional<XmlNarrowName> type;
  if (classType && *classType) type.emplace(classType);
  return EnterFoundBlock(FindBlock(wanted, type ? &*type : nullptr), &wanted);
}

bool CBvArchive::EnterFoundBlock(XMLTokenNode* child, const XmlNarrowName* wanted) {
  if (m_current) {
    if (!child) {
      ThrowIfStrict("No child block <" + Utf16ToUtf8(wanted->Wide()) + ">");
      return false;
    }
    SetCurrent(child);
  }
  ++m_depth;
  m_tagState = m_childMode ? 2 : 1;
  return true;
}

bool CBvArchive::RefuseChildBlock() {
  ThrowIfStrict("No child block to open");
  return false;
}

void CBvArchive::LeaveLoadedBlock() {
  if (m_current && m_current->Parent()) {
    XMLTokenNode* parent = m_current->Parent();
    // The element leaves the tree now and is freed with the others left
    // since the last time, in one run over their slab blocks: freeing each
    // on its own hands its blocks back element by element, an atomic
    // operation each.
    m_current->Unlink();
    m_left[m_leftCount] = m_current;
    if (++m_leftCount == kLeftHeld) FreeLeftBlocks();
    SetCurrent(parent);
    --m_depth;
    m_tagState = 2;
  }
}

void CBvArchive::FreeLeftBlocks() {
  XMLTokenNode::DeleteEach(m_left, m_leftCount);
  m_leftCount = 0;
}

void CBvArchive::EndBlock(const std::wstring& name) {
  if (m_load) {
    LeaveLoadedBlock();
    return;
  }
  if (m_tagState == 1) {
    WriteText(L"/>\n");
  } else if (m_tagState == 2) {
    WriteText(WriteIndent(-1) + L"</" + name + L">\n");
  }
  --m_depth;
  m_tagState = 2;
}

void CBvArchive::EndStoredBlock(const char* name) { EndBlock(Utf8ToUtf16(name)); }

bool CBvArchive::IsFirstBlock(const std::wstring& name, const wchar_t* classType) {
  if (!m_load || !m_current) return false;
  for (const XMLTokenNode* c = m_current->FirstChild(); c; c = c->NextSibling()) {
    if (XmlNameEquals(c->Name(), name) && (!classType || !*classType || ClassTypeIs(c, classType)))
      return true;
    if (!c->Name().empty()) return false;
  }
  return false;
}

bool CBvArchive::HasBlock(const std::wstring& name, const wchar_t* classType) {
  if (!m_load || !m_current) return false;
  return FindBlock(name, classType) != nullptr;
}

int CBvArchive::CountBlocks(const std::wstring& name, const wchar_t* classType) {
  if (!m_load || !m_current) return 0;
  int count = 0;
  for (const XMLTokenNode* c = m_current->FirstChild(); c; c = c->NextSibling()) {
    if (XmlNameEquals(c->Name(), name) && (!classType || !*classType || ClassTypeIs(c, classType))) ++count;
  }
  return count;
}

bool CBvArchive::IsFirstBlock(const char* name) {
  if (!m_load || !m_current) return false;
  const XmlNarrowName wanted(name ? name : "");
  for (const XMLTokenNode* c = m_current->FirstChild(); c; c = c->NextSibling()) {
    if (wanted.Matches(c->Name())) return true;
    if (!c->Name().empty()) return false;
  }
  return false;
}

bool CBvArchive::HasBlock(const char* name) {
  if (!m_load || !m_current) return false;
  return FindXmlChild(m_current, XmlNarrowName(name ? name : "")) != nullptr;
}

int CBvArchive::CountBlocks(const char* name) {
  if (!m_load || !m_current) return 0;
  const XmlNarrowName wanted(name ? name : "");
  int count = 0;
  for (const XMLTokenNode* c = m_current->FirstChild(); c; c = c->NextSibling())
    if (wanted.Matches(c->Name())) ++count;
  return count;
}

// ---------------------------------------------------------------------------
// Attributes

void CBvArchive::WriteAttributeRaw(const char* name, std::string_view value) {
  const std::string n = name ? name : "";
  if (m_load) {
    ThrowIfStrict("Can not store <" + n + "> in this archive");
    return;
  }
  if (m_tagState == 1) {
    const std::string key = "<" + n + ">";
    if (m_names.find(key) != std::string::npos) {
      ThrowIfStrict("Replicated attribute name <" + n + ">");
      return;
    }
    m_names += key;
    std::string text = n + "='";
    text.append(value);
    text += "' ";
    WriteBytes(text.data(), static_cast<long>(text.size()));
    return;
  }
  if (m_childMode && m_tagState == 2) {
    std::string text = "<attribute class_type='" + n + "' value='";
    text.append(value);
    text += "' />\n";
    WriteBytes(text.data(), static_cast<long>(text.size()));
    return;
  }
  ThrowIfStrict("Can not store <" + n + "> without tag");
}

void CBvArchive::WriteAttributeRaw(const char* name, std::wstring_view value) {
  WriteAttributeRaw(name, std::string_view(Utf16ToUtf8(value)));
}

std::wstring CBvArchive::ReadAttributeText(const std::wstring& name, const char* defaultValue) {
  if (!m_load) ThrowIfStrict("Can not load <" + Utf16ToUtf8(name) + "> from this archive");
  auto missing = [&]() -> std::wstring {
    if (defaultValue) return Utf8ToUtf16(defaultValue);
    ThrowIfStrict("Attribute <" + Utf16ToUtf8(name) + "> is not found");
    return std::wstring();
  };
  if (m_current && (m_tagState == 1 || (m_childMode && m_tagState != 0))) {
    if (const XMLTokenAttr* a = m_current->FindAttribute(name.c_str())) return a->ValueText();
    if (!m_childMode) return missing();
  } else {
    ThrowIfStrict("Can not load <" + Utf16ToUtf8(name) + "> without a block header");
    return std::wstring();
  }
  // Child-element mode: the first "attribute" child that carries the name
  // gives the value and is consumed.
  for (XMLTokenNode* c = m_current->FindChild(L"attribute"); c; c = c->FindNextSibling(L"attribute")) {
    if (ClassTypeIs(c, name.c_str())) {
      std::wstring value = GetXmlAttr(c, L"value", L"");
      XMLTokenNode_Delete(c);
      return value;
    }
  }
  return missing();
}

CBvArchiveValue CBvArchive::ReadAttribute(const char* name, const char* defaultValue) {
  // An attribute of the element being read (the common case) is handed out
  // as it is held, and a missing one with a default gives the default;
  // everything else, errors included, goes as ReadAttributeText.
  const XmlNarrowName wanted(name ? name : "");
  if (m_load && m_current && m_tagState == 1) {
    if (const XMLTokenAttr* a = FindCurrentAttribute(wanted)) return CBvArchiveValue::Referring(*a);
    if (defaultValue && !m_childMode) return CBvArchiveValue(WideDefault(defaultValue));
  }
  return CBvArchiveValue(ReadAttributeText(wanted.Wide(), defaultValue));
}

bool CBvArchive::IsClassType(const char* classType) {
  static const XmlNarrowName kClassType("class_type");
  if (m_load && m_current && (m_tagState == 1 || (m_childMode && m_tagState != 0))) {
    // As ReadAttributeText finds it first; anything else (an attribute held
    // as a child element, the error of a missing one) goes as it does.
    if (const XMLTokenAttr* a = FindCurrentAttribute(kClassType)) return XmlNarrowName(classType).IsValueOf(*a);
  }
  return GetClassType() == Utf8ToUtf16(classType);
}

bool CBvArchive::HasAttribute(const std::wstring& name) {
  if (!m_load || !m_current) return false;
  if (m_current->FindAttribute(name.c_str())) return true;
  if (!m_childMode) return false;
  for (XMLTokenNode* c = m_current->FindChild(L"attribute"); c; c = c->FindNextSibling(L"attribute"))
    if (ClassTypeIs(c, name.c_str())) return true;
  return false;
}

bool CBvArchive::HasAttribute(const char* name) {
  if (!m_load || !m_current) return false;
  const XmlNarrowName wanted(name ? name : "");
  if (FindCurrentAttribute(wanted)) return true;
  if (!m_childMode) return false;
  for (XMLTokenNode* c = m_current->FindChild(L"attribute"); c; c = c->FindNextSibling(L"attribute"))
    if (ClassTypeIs(c, &wanted)) return true;
  return false;
}

CBvArchiveAttr CBvArchive::Attribute(const char* name, const char* defaultValue) {
  return CBvArchiveAttr(*this, name, defaultValue);
}

CBvArchiveAttr CBvArchive::Attribute(const char* name) { return CBvArchiveAttr(*this, name, nullptr); }

// ---------------------------------------------------------------------------
// Objects

CBvArchiveObj* CBvArchive::LoadObject(const std::wstring& blockName, const char* groupName) {
  if (!m_load) {
    ThrowIfStrict("Can not load <" + Utf16ToUtf8(blockName) + "> in this archive");
    return nullptr;
  }
  CBvArchiveBlock block(*this, blockName);
  if (!block.IsOpen()) return nullptr;
  return LoadOpenedObject(&blockName, nullptr, groupName);
}

CBvArchiveObj* CBvArchive::LoadObject(const XmlNarrowName& blockName, const char* groupName) {
  return LoadChildObject(nullptr, blockName, groupName);
}

CBvArchiveObj* CBvArchive::LoadChildObject(XMLTokenNode* child, const XmlNarrowName& blockName,
                                           const char* groupName) {
  if (!m_load) {
    ThrowIfStrict("Can not load <" + Utf16ToUtf8(blockName.Wide()) + "> in this archive");
    return nullptr;
  }
  CBvArchiveBlockEnd block(*this);
  if (child && m_current && child->Parent() == m_current) {
    block.Opened(BeginChildBlock(child));
  } else {
    // As BeginBlock(name) opens it.
    if (!EnterFoundBlock(m_current ? FindXmlChild(m_current, blockName) : nullptr, &blockName))
      return nullptr;
    block.Opened(true);
  }
  return LoadOpenedObject(nullptr, &blockName, groupName);
}

CBvArchiveObj* CBvArchive::LoadOpenedObject(const std::wstring* wideName, const XmlNarrowName* narrowName,
                                            const char* groupName) {
  // The class name is read where the tree holds it when it is ASCII (as
  // every registered one is), and the key is put together on the stack
  // when it fits, so that finding the class allocates nothing.
  std::string converted;
  std::string_view className;
  if (m_current) {
    if (const XMLTokenAttr* a = FindClassType(m_current)) {
      if (a->ValueIsAscii()) {
        className = a->ValueBytes();
      } else {
        converted = Utf16ToUtf8(a->ValueText());
        className = converted;
      }
    }
  }
  if (className.empty()) {
    ThrowIfStrict("Missing class name for object <" +
                  (wideName ? Utf16ToUtf8(*wideName) : Utf16ToUtf8(narrowName->Wide())) + ">");
    return nullptr;
  }
  const std::string_view group = groupName ? std::string_view(groupName) : std::string_view();
  char inlineKey[64];
  std::string longKey;
  std::string_view key;
  if (group.size() + 1 + className.size() <= sizeof inlineKey) {
    if (!group.empty()) std::memcpy(inlineKey, group.data(), group.size());
    inlineKey[group.size()] = ':';
    std::memcpy(inlineKey + group.size() + 1, className.data(), className.size());
    key = std::string_view(inlineKey, group.size() + 1 + className.size());
  } else {
    longKey.reserve(group.size() + 1 + className.size());
    longKey.append(group).append(1, ':').append(className);
    key = longKey;
  }
  if (m_skipPortObjects && (key == "flowline:input" || key == "flowline:output" || key == "flowline:native"))
    return nullptr;
  CBvArchiveObj* object = CBvArchiveMapper::CreateByKey(key);
  if (!object) {
    ThrowIfStrict("No child block for class <" + std::string(key) + ">");
    return nullptr;
  }
  try {
    object->Serialize(*this);
  } catch (...) {
    delete object;
    throw;
  }
  return object;
}

void CBvArchive::LoadInto(const std::wstring& blockName, CBvArchiveObj& object) {
  if (!m_load) {
    ThrowIfStrict("Can not load <" + Utf16ToUtf8(blockName) + "> in this archive");
    return;
  }
  CBvArchiveBlock block(*this, blockName);
  if (block.IsOpen()) object.Serialize(*this);
}

void CBvArchive::StoreObject(const std::wstring& blockName, CBvArchiveObj& object) {
  if (m_load) {
    ThrowIfStrict(std::string("Can not store <") + object.GetArchiveClass() + "> in this archive");
    return;
  }
  std::wstring classType = Utf8ToUtf16(object.GetArchiveClass());
  CBvArchiveBlock block(*this, blockName, classType.c_str());
  object.Serialize(*this);
}

void CBvArchive::StoreXMLTree(const XMLTokenNode* element, bool isChild, bool writeText, bool asComment) {
  if (m_load) {
    ThrowIfStrict("Can not store XML tree in this archive");
    return;
  }
  if (!element) {
    ThrowIfStrict("Can not store empty XML tree");
    return;
  }
  // Without recursion: each named element opens a block, writes its
  // attributes, then its children; the block closes when the walk climbs
  // out of it.
  auto enter = [&](const XMLTokenNode* n) {
    if (!n->Name().empty()) {
      BeginBlock(n->Name());
      for (const XMLTokenAttr* a = n->FirstAttribute(); a; a = a->Next())
        WriteAttribute(Utf16ToUtf8(a->Name()).c_str(), a->ValueText());
    } else {
      CloseStartTag();
      if (writeText) {
        // Text is escaped so that markup characters in it cannot
        // change the document's structure.
        const XMLTokenAttr* text = n->FirstAttribute();
        std::wstring value = text ? text->ValueText() : std::wstring();
        WriteTextUtf8(asComment ? L"<!--" + value + L"-->" : XmlEscape(value));
      }
    }
  };
  auto leave = [&](const XMLTokenNode* n) {
    if (!n->Name().empty()) EndBlock(n->Name());
  };
  auto storeSubtree = [&](const XMLTokenNode* top) {
    const XMLTokenNode* n = top;
    for (;;) {
      enter(n);
      if (n->FirstChild()) {
        n = n->FirstChild();
        continue;
      }
      for (;;) {
        leave(n);
        if (n == top) return;
        if (n->NextSibling()) {
          n = n->NextSibling();
          break;
        }
        n = n->Parent();
      }
    }
  };
  if (isChild) {
    storeSubtree(element);
  } else {
    for (const XMLTokenNode* c = element->FirstChild(); c; c = c->NextSibling()) storeSubtree(c);
  }
}

// ---------------------------------------------------------------------------
// Block guards

CBvArchiveBlock::CBvArchiveBlock(CBvArchive& archive, const std::wstring& name, const wchar_t* classType)
    : m_archive(archive) {
  // Only a stored block is closed by its name.
  if (!m_archive.IsLoading()) m_name = name;
  m_opened = m_archive.BeginBlock(name, classType);
}

CBvArchiveBlock::CBvArchiveBlock(CBvArchive& archive, const char* name, const char* classType)
    : m_archive(archive) {
  // Only a stored block is closed by its name.
  if (!m_archive.IsLoading()) m_name = Utf8ToUtf16(name);
  m_opened = m_archive.BeginBlock(name, classType);
}

CBvArchiveBlock::~CBvArchiveBlock() {
  if (!m_opened) return;
  try {
    m_archive.EndBlock(m_name);
  } catch (...) {
    // Leaving a block must not throw out of a destructor.
  }
}

CBvArchiveOptionalBlock::CBvArchiveOptionalBlock(CBvArchive& archive, const wchar_t* name,
                                                 const wchar_t* classType)
    : m_archive(archive) {
  if (name) {
    m_name = name;
    m_opened = m_archive.BeginBlock(m_name, classType);
  }
}

CBvArchiveOptionalBlock::CBvArchiveOptionalBlock(CBvArchive& archive, const char* name, const char* classType)
    : m_archive(archive) {
  if (name) {
    if (!m_archive.IsLoading()) m_name = Utf8ToUtf16(name);
    m_opened = m_archive.BeginBlock(name, classType);
  }
}

CBvArchiveOptionalBlock::~CBvArchiveOptionalBlock() {
  if (!m_opened) return;
  try {
    m_archive.EndBlock(m_name);
  } catch (...) {
  }
}
