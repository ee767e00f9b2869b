// CBvArchive: the serialisation object. An archive is an XML element tree
// walked block by block (BeginBlock / EndBlock); the data of a block are its
// attributes. On load the whole input (plain XML, the compressed container,
// or raw bytes) is read at Start and the tree is consumed as blocks are left;
// on store XML text is written straight to the output.
//
// Errors throw CBvArchiveException in a strict archive (the default); a
// non-strict archive ignores them and returns neutral results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "archive/archmapper.h"
#include "archive/archvalue.h"
#include "archive/xmltokens.h"
#include "archive/xmltree.h"

class CFile;
class CBvArchiveZlib;
class BvOutputWatch;

class CBvArchiveException : public std::runtime_error {
 public:
  explicit CBvArchiveException(const std::string& message) : std::runtime_error(message) {}
  std::string GetMessage() const { return what(); }
};

[[noreturn]] void ThrowArchiveError(const std::string& message);

// The reader used when a stop path is set: "a.b" stops once element b inside
// a (below the top element) is opened, keeping its attributes but not its
// content; "a.b.*" stops after that element has ended.
class BvArchXMLParse : public XMLTokens {
 public:
  BvArchXMLParse() = default;
  void SetStopPath(std::wstring_view path);
  bool OnElementOpened(XMLTokenNode* element) override;
  bool OnElementClosed(XMLTokenNode* element) override;

 private:
  bool PathIs(const XMLTokenNode* element) const;
  std::wstring m_stopPath;
  bool m_exact = true;
};

// Sees the elements of an archive's XML text as the reader makes them, before
// the tree is complete (a loaded archive reads its whole text at Start):
// Opened after an element's start tag, Closed after its end. Closed may
// delete the element it is handed, unless it is the document's top element;
// a reader that takes the elements of a large document as they come keeps
// the tree from ever holding them all. A parse read again (a zero byte cut
// the text) opens the top element again.
class BvArchiveElementWatch {
 public:
  virtual ~BvArchiveElementWatch() = default;
  virtual void Opened(XMLTokenNode* element) = 0;
  virtual void Closed(XMLTokenNode* element) = 0;
};

class CBvArchiveAttr;

class CBvArchive {
 public:
  // Open flags.
  enum : unsigned {
    kLoad = 0x1,
    kStore = 0x2,
    kCompressed = 0x4,
    kChildElements = 0x8,
    kChunkFilter = 0x10,
    kRaw = 0x20,
  };

  CBvArchive();
  // Attaches a memory file for loading.
  explicit CBvArchive(CFile* file);
  virtual ~CBvArchive();
  CBvArchive(const CBvArchive&) = delete;
  CBvArchive& operator=(const CBvArchive&) = delete;

  // --- opening and closing ---
  void EnableFileAccess() { m_fileAccess = true; }
  bool Attach(CFile* file, unsigned flags);
  // `path` is UTF-8. Store mode writes the text header first when one is
  // given.
  bool Open(const std::string& path, unsigned flags, const std::wstring& header = std::wstring());
  bool AttachBuffer(const void* bytes, size_t length, unsigned flags);
  bool AttachBuffer(const char* text, unsigned flags);
  bool AttachBuffer(const std::wstring& text, unsigned flags);
  // Loads from an existing tree; the archive takes ownership of it.
  bool AttachTree(XMLTokenNode* root, unsigned flags);
  bool Start(unsigned flags);
  void Close();

  // --- settings ---
  void SetRootName(const wchar_t* name) { m_rootName = name ? name : L"root"; }
  const std::wstring& GetRootName() const { return m_rootName; }
  void SetStopPath(const std::wstring& path) { m_stopPath = path; }
  void SetStopPathDefinition() { m_stopPath = L"definition"; }
  // The watch of the elements read at Start (see BvArchiveElementWatch); not
  // used with a stop path. It must outlive the archive's Start.
  void SetElementWatch(BvArchiveElementWatch* watch) { m_elementWatch = watch; }
  void SetChunkFilter(uint32_t value, uint32_t mask) {
    m_filterValue = value;
    m_filterMask = mask;
  }
  // Bound of the bytes a compressed archive may inflate to on load (0: the
  // container's default); a caller that knows what it expects (a
  // dictionary, a section) sets less. A larger payload is refused.
  void SetInflateLimit(uint64_t bytes) { m_inflateLimit = bytes; }
  // Watches a compressed archive's payload as it is inflated on load (not
  // owned; null for none): a watch that refuses it stops the load, and
  // GetLoadError() gives the watch's reason.
  void SetOutputWatch(BvOutputWatch* watch) { m_outputWatch = watch; }
  void SetCipherKey(const uint8_t* key16);
  void SetIndent(int width, bool withTabs) {
    m_indentWidth = width < 0 ? 0 : width;
    m_indentTabs = withTabs;
  }
  void SetNonStrict() { m_strict = false; }
  bool IsStrict() const { return m_strict; }
  void SkipPortObjects() { m_skipPortObjects = true; }
  uint32_t SetContext(uint32_t value) {
    uint32_t old = m_context;
    m_context = value;
    return old;
  }
  uint32_t GetContext() const { return m_context; }
  uint32_t SetFlags(uint32_t mask, uint32_t bits) {
    uint32_t old = m_flags;
    m_flags = bits | (m_flags & ~mask);
    return old;
  }
  uint32_t GetFlags() const { return m_flags; }
  // The schema number of the loaded document (ReadArchiveSchema sets it;
  // element readers consult it). 0 until set.
  void SetSchema(int32_t schema) { m_schema = schema; }
  int32_t GetSchema() const { return m_schema; }
  bool IsLoading() const { return m_load; }
  bool IsStarted() const { return m_started; }

  // Raw mode: hands out the bytes kept (allocated with malloc; the caller
  // frees them) and, when asked, their CRC-32. False when there are none.
  bool GetRawData(void** data, size_t* size, uint32_t* crc = nullptr);
  // Raw mode on a compressed archive: the payload's checksum is left to the
  // caller, who reads all of it anyway; GetRawData's CRC-32 is then the one
  // the container declares, unchecked.
  void LeaveRawChecksumToCaller() { m_rawCrcByCaller = true; }
  // The parsed tree on load (owned by the archive).
  XMLTokenNode* GetXMLTree();
  // The element whose attributes and children are read now (load mode).
  XMLTokenNode* GetCurrentElement() const { return m_current; }
  // The element whose own attributes ReadAttribute reads now, for a reader
  // that takes several of them in one pass over the element; null when
  // attributes are read otherwise (storing, outside a block's header, or
  // attributes held as child elements), where a reader asks ReadAttribute.
  const XMLTokenNode* GetAttributeElement() const {
    return m_load && m_tagState == 1 && !m_childMode ? m_current : nullptr;
  }
  std::string GetFilePath() const { return m_filePath; }
  // Why the last open gave no tree or data (empty when it did).
  const std::string& GetLoadError() const { return m_loadError; }

  // --- blocks ---
  // Returns false when a block to load is not there (non-strict archives).
  bool BeginBlock(const std::wstring& name, const wchar_t* classType = nullptr);
  bool BeginBlock(const char* name, const char* classType = nullptr);
  // Load mode: opens `child`, a child element of the current one, as a
  // block, as BeginBlock would open it by its name; false (or an error in a
  // strict archive) for any other element. EndBlock leaves it.
  bool BeginChildBlock(XMLTokenNode* child) {
    if (!m_load || !m_current || !child || child->Parent() != m_current) return RefuseChildBlock();
    SetCurrent(child);
    ++m_depth;
    m_tagState = m_childMode ? 2 : 1;
    return true;
  }
  void EndBlock(const std::wstring& name);
  void EndBlock(const char* name) {
    // A loaded block is left without its name.
    if (m_load)
      LeaveLoadedBlock();
    else
      EndStoredBlock(name);
  }
  bool IsFirstBlock(const std::wstring& name, const wchar_t* classType = nullptr);
  bool HasBlock(const std::wstring& name, const wchar_t* classType = nullptr);
  int CountBlocks(const std::wstring& name, const wchar_t* classType = nullptr);
  bool IsFirstBlock(const char* name);
  bool HasBlock(const char* name);
  int CountBlocks(const char* name);

  // --- attributes: core writers (values written as given, not escaped) ---
  void WriteAttributeRaw(const char* name, std::string_view value);
  void WriteAttributeRaw(const char* name, std::wstring_view value);

  // --- attributes: typed writers ---
  void WriteAttribute(const char* name, bool value) { WriteAttribute(name, static_cast<uint8_t>(value)); }
  void WriteAttribute(const char* name, uint8_t value);
  void WriteAttribute(const char* name, int value);
  void WriteAttribute(const char* name, long value);
  void WriteAttribute(const char* name, unsigned value);
  void WriteAttribute(const char* name, double value);
  void WriteAttribute(const char* name, const BvPoint& value);
  void WriteAttribute(const char* name, const BvSize& value);
  void WriteAttribute(const char* name, const BvRect& value);
  void WriteAttribute(const char* name, const std::string& value);  // escaped, bytes as they are
  void WriteAttribute(const char* name, const char* value) {
    WriteAttribute(name, std::string(value ? value : ""));
  }
  void WriteAttribute(const char* name, const std::wstring& value);  // escaped, UTF-8
  void WriteAttribute(const char* name, const wchar_t* value) {
    WriteAttribute(name, std::wstring(value ? value : L""));
  }
  void WriteBinaryAttribute(const char* name, const void* bytes, size_t length);
  void WriteBinaryAttribute(const char* name, const BvByteBuffer& bytes) {
    WriteBinaryAttribute(name, bytes.Data(), bytes.Size());
  }
  void WriteFileAttribute(const char* name, CFile& file);
  void WriteImageAttribute(const char* name, const BvImageView& image);

  // --- attributes: reading ---
  // The attribute's text; without a default a missing attribute is an
  // error ("Attribute <name> is not found").
  std::wstring ReadAttributeText(const std::wstring& name, const char* defaultValue = nullptr);
  CBvArchiveValue ReadAttribute(const char* name, const char* defaultValue = nullptr);
  bool HasAttribute(const std::wstring& name);
  bool HasAttribute(const char* name);
  std::wstring GetClassType() { return ReadAttributeText(L"class_type"); }
  // Whether GetClassType() is exactly `classType` (ASCII), without making
  // the text when the element holds the attribute as its own.
  bool IsClassType(const char* classType);

  CBvArchiveAttr Attribute(const char* name, const char* defaultValue);
  CBvArchiveAttr Attribute(const char* name);

  // --- text output (store mode) ---
  void WriteBytes(const void* bytes, long length);
  void WriteText(std::wstring_view text);
  void WriteTextUtf8(std::wstring_view text);
  std::wstring WriteIndent(int delta) const;

  // --- objects ---
  CBvArchiveObj* LoadObject(const std::wstring& blockName, const char* groupName);
  // As above, the block found by a name that is kept from one call to the
  // next (see XmlNarrowName).
  CBvArchiveObj* LoadObject(const XmlNarrowName& blockName, const char* groupName);
  // As LoadObject, the block being `child`, the child element named
  // `blockName` that the caller has found already (the first of its name):
  // opened without a second search. A null child, or one that is not a child
  // of the current element, is looked for by its name as LoadObject does.
  CBvArchiveObj* LoadChildObject(XMLTokenNode* child, const XmlNarrowName& blockName, const char* groupName);
  void LoadInto(const std::wstring& blockName, CBvArchiveObj& object);
  void StoreObject(const std::wstring& blockName, CBvArchiveObj& object);
  void StoreXMLTree(const XMLTokenNode* element, bool isChild, bool writeText, bool asComment);
  void StoreXMLTree(const XMLTokenNodePtr& holder) { StoreXMLTree(holder.Get(), false, true, false); }
  void NewChunk(uint32_t id);

  // Error handling: throws when strict.
  void ThrowIfStrict(const std::string& message);
  // Refuses an archive whose schema is older than the oldest one read
  // (schema.h): throws with the interface text when strict.
  void RefuseOldSchema();

 private:
  XMLTokenNode* FindBlock(const std::wstring& name, const wchar_t* classType) const;
  XMLTokenNode* FindBlock(const XmlNarrowName& name, const XmlNarrowName* classType) const;
  // An attribute of the current element (which must be there).
  const XMLTokenAttr* FindCurrentAttribute(const XmlNarrowName& name);
  void SetCurrent(XMLTokenNode* element) {
    m_current = element;
    m_attrHint = nullptr;
  }
  void Release();
  // BeginChildBlock's answer for a child it cannot open.
  bool RefuseChildBlock();
  void EndStoredBlock(const char* name);
  // Load mode: leaves the current block, taking its element out of the
  // tree (freed soon after, see m_left).
  void LeaveLoadedBlock();
  // Frees the elements of the blocks left (m_left).
  void FreeLeftBlocks();
  // Load mode: opens `child`, the child element found for the name
  // `wanted` (the document's top element when there is no current one, and
  // then `child` is not read); false, a strict archive throwing, when none
  // was found.
  bool EnterFoundBlock(XMLTokenNode* child, const XmlNarrowName* wanted);
  // Creates the object of the open block's class under `groupName` and lets
  // it load itself; the block's name (one of the two given) is for errors.
  CBvArchiveObj* LoadOpenedObject(const std::wstring* wideName, const XmlNarrowName* narrowName,
                                  const char* groupName);
  bool ParseInto(CFile* file);
  // The parts of Start, one per mode: storing; loading the rest of the file
  // as raw bytes; loading a compressed container (raw or XML).
  bool StartStore(unsigned flags);
  bool LoadRawBytes();
  bool LoadContainer(unsigned flags);
  void CloseStartTag();

  uint32_t m_context = 0;
  uint32_t m_flags = 0;
  int32_t m_schema = 0;
  uint32_t m_filterValue = 0;
  uint32_t m_filterMask = 0xFFFFFFFF;
  uint64_t m_inflateLimit = 0;
  BvOutputWatch* m_outputWatch = nullptr;
  std::wstring m_stopPath;
  BvArchiveElementWatch* m_elementWatch = nullptr;
  bool m_started = false;
  bool m_raw = false;
  bool m_fileAccess = false;
  bool m_load = false;
  bool m_skipPortObjects = false;
  bool m_childMode = false;
  int m_indentWidth = 0;
  bool m_indentTabs = false;
  bool m_strict = true;
  bool m_ownsFile = false;
  int m_tagState = 0;
  int m_depth = 0;
  int m_cipherStrength = 0;
  uint8_t m_cipherKey[16] = {};
  std::unique_ptr<CBvArchiveZlib> m_writer;
  std::wstring m_rootName = L"root";
  XMLTokenNodePtr m_tree;
  // The elements of the blocks left since they were last freed: out of the
  // tree at once, and freed a few dozen at a time or when the archive
  // closes.
  static constexpr size_t kLeftHeld = 64;
  XMLTokenNode* m_left[kLeftHeld] = {};
  size_t m_leftCount = 0;
  XMLTokenNode* m_current = nullptr;
  // The attribute of m_current found last, where the next search starts.
  // Attributes go only with their element, and it is forgotten whenever
  // m_current changes.
  XMLTokenAttr* m_attrHint = nullptr;
  uint8_t* m_rawData = nullptr;
  size_t m_rawSize = 0;
  // The CRC-32 of the raw data as the compressed container gave it; its
  // reader has computed it already.
  bool m_rawCrcKnown = false;
  uint32_t m_rawCrc = 0;
  bool m_rawCrcByCaller = false;
  CFile* m_file = nullptr;
  std::string m_filePath;
  std::string m_names;  // "<name>" of each attribute of the open start tag
  std::string m_loadError;
};

// The accessor that serialisers use with << and >>. It refers to the
// caller's name and default (no copies), so it is used within the
// expression that makes it, as in `ar.Attribute("x", "0") >> x`.
class CBvArchiveAttr {
 public:
  CBvArchiveAttr(CBvArchive& archive, const char* name, const char* defaultValue)
      : m_archive(archive), m_name(name ? name : ""), m_default(defaultValue) {}

  std::string_view GetName() const { return m_name; }

  // Writing. Narrow text is taken as ANSI (UTF-8) and written as wide text.
  CBvArchiveAttr& operator<<(const char* text);
  CBvArchiveAttr& operator<<(const std::string& text) { return *this << text.c_str(); }
  template <class T>
  CBvArchiveAttr& operator<<(const T& value) {
    m_archive.WriteAttribute(m_name, value);
    return *this;
  }

  // Reading.
  CBvArchiveAttr& operator>>(std::wstring& value);
  CBvArchiveAttr& operator>>(std::string& value);
  CBvArchiveAttr& operator>>(uint32_t& value);
  CBvArchiveAttr& operator>>(int32_t& value);
  CBvArchiveAttr& operator>>(bool& value);
  CBvArchiveAttr& operator>>(double& value);
  CBvArchiveAttr& operator>>(BvByteBuffer& value);
  CBvArchiveAttr& operator>>(BvPoint& value);
  CBvArchiveAttr& operator>>(BvSize& value);
  CBvArchiveAttr& operator>>(BvRect& value);

  CBvArchiveValue Read();

 private:
  CBvArchive& m_archive;
  const char* m_name;
  const char* m_default;  // null: the attribute is required
};

// Scope guard of one block: BeginBlock in the constructor, EndBlock in the
// destructor (only when the block was opened).
class CBvArchiveBlock {
 public:
  CBvArchiveBlock(CBvArchive& archive, const std::wstring& name, const wchar_t* classType = nullptr);
  CBvArchiveBlock(CBvArchive& archive, const char* name, const char* classType = nullptr);
  ~CBvArchiveBlock();
  CBvArchiveBlock(const CBvArchiveBlock&) = delete;
  CBvArchiveBlock& operator=(const CBvArchiveBlock&) = delete;
  bool IsOpen() const { return m_opened; }

 private:
  CBvArchive& m_archive;
  std::wstring m_name;
  bool m_opened = false;
};

// Leaves the block being loaded (EndBlock) when it goes, once it is marked
// open, whichever way it was opened; leaving never throws.
class CBvArchiveBlockEnd {
 public:
  explicit CBvArchiveBlockEnd(CBvArchive& archive, bool open = false) : m_archive(archive), m_open(open) {}
  ~CBvArchiveBlockEnd() {
    if (!m_open) return;
    try {
      m_archive.EndBlock("");
    } catch (...) {
    }
  }
  CBvArchiveBlockEnd(const CBvArchiveBlockEnd&) = delete;
  CBvArchiveBlockEnd& operator=(const CBvArchiveBlockEnd&) = delete;
  void Opened(bool open) { m_open = open; }
  bool IsOpen() const { return m_open; }

 private:
  CBvArchive& m_archive;
  bool m_open;
};

// A block that is opened only when a name is given.
class CBvArchiveOptionalBlock {
 public:
  CBvArchiveOptionalBlock(CBvArchive& archive, const wchar_t* name, const wchar_t* classType = nullptr);
  CBvArchiveOptionalBlock(CBvArchive& archive, const char* name, const char* classType = nullptr);
  ~CBvArchiveOptionalBlock();
  CBvArchiveOptionalBlock(const CBvArchiveOptionalBlock&) = delete;
  CBvArchiveOptionalBlock& operator=(const CBvArchiveOptionalBlock&) = delete;
  bool IsOpen() const { return m_opened; }

 private:
  CBvArchive& m_archive;
  std::wstring m_name;
  bool m_opened = false;
};
