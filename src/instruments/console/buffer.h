// A console: a scrolling store of lines that a component's macros write to
// and, when the console allows it, the user types into. A text console
// holds lines of text; a memory console holds fixed-length lines of bytes
// that the user edits in place. Every stored byte carries an attribute word
// (bits 0-1 red, 2-3 green, 4-5 blue, each 0 to 3; bits 6-15 carried along).
//
// Lines live in blocks of up to 128 pages of up to 24 lines. Lines are only
// appended at the end or removed from the end, so every block but the last
// is full and every page of a block but its last is full, and a line is
// found by arithmetic. When the store has more blocks than its maximum the
// oldest block goes at once (3072 lines): writing never moves a line.
//
// Every operation but Retire expects the caller to hold the manager's lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "components/handles/wrappers.h"

namespace bvcon {

class BvConsoleManager;

inline constexpr uint32_t kLinesPerPage = 24;
inline constexpr uint32_t kPagesPerBlock = 128;
inline constexpr uint32_t kLinesPerBlock = kLinesPerPage * kPagesPerBlock;
inline constexpr uint32_t kInlineBytes = 256;

// What changed, as the views hear it.
enum ConsoleChange : uint32_t {
  kConsoleAdded = 1,
  kConsoleRemoved = 2,
  kTextChanged = 4,
  kLineAdded = 8,
  kBytesRemoved = 16,
  kLineRemoved = 32,
  kMemViewSwitched = 64,
  kNameChanged = 128,
};

// Input modes.
enum ConsoleInput : uint32_t { kReadOnly = 0, kTextEntry = 1, kMemoryEntry = 2 };

// The attribute from a colour word 0x00BBGGRR: the top two bits of each
// channel, bits 6-15 of `old` kept.
uint16_t AttributeFromColour(uint16_t old, uint32_t colour);

class BvConsoleBuffer : public bvcmp::WrappableObject {
 public:
  static constexpr bvcmp::HandleTag kHandleTag = bvcmp::HandleTag::ConsoleBuffer;

  // One stored line: up to 256 bytes in place, longer ones on the heap in
  // steps of 512.
  struct Line {
    uint32_t length = 0;
    uint32_t capacity = kInlineBytes;
    std::unique_ptr<uint8_t[]> heapBytes;
    std::unique_ptr<uint16_t[]> heapAttributes;
    uint8_t inlineBytes[kInlineBytes];
    uint16_t inlineAttributes[kInlineBytes];

    uint8_t* Bytes() { return heapBytes ? heapBytes.get() : inlineBytes; }
    const uint8_t* Bytes() const { return heapBytes ? heapBytes.get() : inlineBytes; }
    uint16_t* Attributes() { return heapAttributes ? heapAttributes.get() : inlineAttributes; }
    const uint16_t* Attributes() const { return heapAttributes ? heapAttributes.get() : inlineAttributes; }
  };

  BvConsoleBuffer(BvConsoleManager* manager, uint32_t owner, uint32_t inputMode);
  ~BvConsoleBuffer() override;

  // Queues the console on its manager's retired list (true); false without
  // a manager.
  bool Retire() override;

  void Rename(const std::wstring& text);
  std::wstring GetName() const { return m_name; }
  // The own handle, allocated on first call.
  uint32_t GetHandle();
  uint32_t CountLines() const { return m_lineCount; }

  // Line index -1 is the last line. With `create`, -1 on an empty store
  // first makes line 0 and the index equal to the line count appends one.
  bool GetLineText(int32_t index, std::string& out) const;
  const uint8_t* GetLineData(int32_t index, uint32_t& length) const;
  const uint16_t* GetLineAttributes(int32_t index) const;
  bool SetLineText(int32_t index, bool create, const std::string& text);
  bool SetLineData(int32_t index, bool create, const uint8_t* bytes, uint32_t length);
  // Changes one byte in place (memory entry); false outside the stored
  // lines. Tells nobody.
  bool SetByte(int32_t line, uint32_t byte, uint8_t value);
  // The byte offset of the line's first byte over all stored lines before
  // it.
  uint64_t ByteOffsetOf(uint32_t index) const;

  bool TypeChar(uint32_t character);
  bool AppendByte(uint8_t value);
  // Appends text that may hold line breaks; `select` bit 0 picks the input
  // attribute instead of the output one; `post` posts the events.
  bool WriteText(const std::string& text, uint32_t select, bool post);
  bool AppendLines(uint32_t count, uint32_t length, uint8_t fill);
  bool DeleteBack();
  // A memory console's start: the memory view on, then bytes / bytesPerLine
  // lines of bytesPerLine bytes of `fill` when both are non-zero and a line
  // fits (a line as long as the whole makes one line).
  bool InitMemory(uint32_t bytes, uint32_t bytesPerLine, uint8_t fill);
  uint32_t LineCapacity(int32_t index) const;
  // Frees every line; tells nobody.
  void Clear();
  void SetMemMode(bool on);
  bool IsMemMode() const { return m_memoryView != 0; }
  void SetInputRGB(uint32_t colour) { m_inputAttribute = AttributeFromColour(m_inputAttribute, colour); }
  void SetOutputRGB(uint32_t colour) { m_outputAttribute = AttributeFromColour(m_outputAttribute, colour); }
  uint16_t InputAttribute() const { return m_inputAttribute; }
  uint16_t OutputAttribute() const { return m_outputAttribute; }

  uint32_t InputMode() const { return m_inputMode; }
  uint32_t Owner() const { return m_owner; }
  uint32_t ScriptHandle() const { return m_scriptHandle; }
  void SetScriptHandle(uint32_t handle) { m_scriptHandle = handle; }
  BvConsoleManager* Manager() const { return m_manager; }
  uint32_t BlockCount() const { return uint32_t(m_blocks.size()); }
  uint32_t MaxBlocks() const { return m_maxBlocks; }

  // Tells the manager's views (the own handle allocated first).
  void Notify(uint32_t bits);
  // Posts "MemChanged" to the owner (the console window's edits).
  void PostMemChanged(int32_t line, int32_t byte, int32_t value);

 private:
  struct Page {
    uint32_t count = 0;
    uint64_t byteTotal = 0;
    std::array<Line, kLinesPerPage> lines;
  };
  struct Block {
    uint32_t pageCount = 0;
    uint64_t byteTotal = 0;
    std::array<std::unique_ptr<Page>, kPagesPerBlock> pages;
  };

  Line* Find(int32_t index, bool create);
  const Line* FindConst(int32_t index) const;
  Line* LastLine(bool create);
  // Appends one empty line at the end (the only way lines are made).
  Line* AppendLine();
  void RemoveLastLine();
  void SetLength(uint32_t index, Line& line, uint32_t length);
  void AdjustTotals(uint32_t index, int64_t delta);
  void PostAddLine(uint32_t index);
  void PostTextChanged();
  bool SetLine(int32_t index, bool create, const uint8_t* bytes, uint32_t length);

  std::wstring m_name;
  BvConsoleManager* m_manager;
  uint32_t m_owner;
  uint32_t m_scriptHandle = 0;
  std::deque<std::unique_ptr<Block>> m_blocks;
  uint32_t m_maxBlocks;
  uint32_t m_lineCount = 0;
  uint32_t m_inputMode;
  uint32_t m_memoryView = 0;
  uint16_t m_outputAttribute = 0;
  uint16_t m_inputAttribute = 0;
};

}  // namespace bvcon
