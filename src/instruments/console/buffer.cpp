/*
 * Stores one console's lines and reports changes to them. The writing functions get a line from
 * Find or AppendLine, size it with SetLength, then fill in its bytes and attributes. SetLength and
 * RemoveLastLine keep the byte totals of page and block in step, and ByteOffsetOf relies on these
 * to skip whole blocks. Reports go two ways: Notify reaches the manager's views, and the Post
 * functions reach the owner component. A line's index or pointer holds only until the next append,
 * which may drop the oldest block.
 */
#include "instruments/console/buffer.h"

#include <algorithm>
#include <cstring>

#include "instruments/console/consoleevents.h"
#include "instruments/console/manager.h"
#include "settings/options/appoptions.h"
#include "settings/options/optionrules.h"

namespace bvcon {

namespace {

// The block limit, read from the option once per run.
uint32_t MaxBlocksOfRun() {
  static const uint32_t blocks = uint32_t(bvsettings::ConsoleBlockCount(theAppOptions.ConsoleMaxLines.Get()));
  return blocks;
}

// Heap storage an emptied line keeps for the next one in its place.
constexpr uint32_t kKeptCapacity = 1024;
constexpr uint32_t kGrowStep = 512;

// Both heap arrays go together and the capacity returns to the inline size; otherwise SetLength
// would take the 256 inline bytes for a larger buffer. A line with capacity 1024 keeps its
// storage, one with 1536 loses it.
void ResetLine(BvConsoleBuffer::Line& line) {
  if (line.heapBytes && line.capacity > kKeptCapacity) {
    line.heapBytes.reset();
    line.heapAttributes.reset();
    line.capacity = kInlineBytes;
  }
  line.length = 0;
}

}  // namespace

// The shifts 6, 14 and 22 reach the top two bits of each colour byte. For 0x00FF8040 red is 1,
// green 2 and blue 3, so the low six bits become 1 + 8 + 48 = 57.
uint16_t AttributeFromColour(uint16_t old, uint32_t colour) {
  const uint16_t red = uint16_t((colour >> 6) & 3), green = uint16_t((colour >> 14) & 3),
                 blue = uint16_t((colour >> 22) & 3);
  return uint16_t((old & 0xFFC0) | red | (green << 2) | (blue << 4));
}

BvConsoleBuffer::BvConsoleBuffer(BvConsoleManager* manager, uint32_t owner, uint32_t inputMode)
    : m_manager(manager), m_owner(owner), m_maxBlocks(MaxBlocksOfRun()), m_inputMode(inputMode) {}

BvConsoleBuffer::~BvConsoleBuffer() {
  m_blocks.clear();
  m_lineCount = 0;
  // After DeleteAt the console is already out of the array, so IndexOf gives -1 and RemoveAt does
  // nothing. Deleted any other way, it leaves the array here and the views are told.
  if (m_manager) m_manager->RemoveAt(m_manager->IndexOf(this));
}

bool BvConsoleBuffer::Retire() {
  if (!m_manager) return false;
  m_manager->QueueRetired(this);
  return true;
}

void BvConsoleBuffer::Rename(const std::wstring& text) {
  m_name = text;
  Notify(kNameChanged);
}

uint32_t BvConsoleBuffer::GetHandle() {
  if (ownHandle == 0) ownHandle = HandleAlloc(this, kHandleTag);
  return ownHandle;
}

void BvConsoleBuffer::Notify(uint32_t bits) {
  if (m_manager) m_manager->NotifyViews(GetHandle(), bits);
}

// Passes the console's own handle, while PostTextChanged and PostMemChanged pass the script
// handle.
void BvConsoleBuffer::PostAddLine(uint32_t index) {
  if (m_owner) CurrentConsoleEvents().AddLine(m_owner, GetHandle(), index);
}

void BvConsoleBuffer::PostTextChanged() {
  if (m_owner) CurrentConsoleEvents().TextChanged(m_owner, m_scriptHandle);
}

void BvConsoleBuffer::PostMemChanged(int32_t line, int32_t byte, int32_t value) {
  if (m_owner) CurrentConsoleEvents().MemChanged(m_owner, m_scriptHandle, line, byte, value);
}

// ---- the line store ------------------------------------------------------------------------

const BvConsoleBuffer::Line* BvConsoleBuffer::FindConst(int32_t index) const {
  if (index == -1) index = int32_t(m_lineCount) - 1;
  if (index < 0 || uint32_t(index) >= m_lineCount) return nullptr;
  const uint32_t n = uint32_t(index);
  const Block& block = *m_blocks[n / kLinesPerBlock];
  const Page& page = *block.pages[(n % kLinesPerBlock) / kLinesPerPage];
  return &page.lines[n % kLinesPerPage];
}

// With create, the index may be at most one past the end. A larger one answers null, since a gap
// would break the arithmetic in FindConst.
BvConsoleBuffer::Line* BvConsoleBuffer::Find(int32_t index, bool create) {
  if (index == -1) {
    if (m_lineCount == 0) return create ? AppendLine() : nullptr;
    index = int32_t(m_lineCount) - 1;
  }
  if (index < 0) return nullptr;
  if (uint32_t(index) < m_lineCount) return const_cast<Line*>(FindConst(index));
  if (create && uint32_t(index) == m_lineCount) return AppendLine();
  return nullptr;
}

BvConsoleBuffer::Line* BvConsoleBuffer::LastLine(bool create) { return Find(-1, create); }

BvConsoleBuffer::Line* BvConsoleBuffer::AppendLine() {
  // A new block is needed only when there is none or when the last page of the last block is full.
  if (m_blocks.empty() || (m_blocks.back()->pageCount == kPagesPerBlock &&
                            m_blocks.back()->pages[kPagesPerBlock - 1]->count == kLinesPerPage)) {
    m_blocks.push_back(std::make_unique<Block>());
    if (m_blocks.size() > m_maxBlocks) {
      // The oldest block goes with all its lines; every index moves down.
      m_blocks.pop_front();
      // Exactly one block's worth is right because a block is followed by another only once it is
      // full.
      m_lineCount -= kLinesPerBlock;
    }
  }
  Block& block = *m_blocks.back();
  if (block.pageCount == 0 || block.pages[block.pageCount - 1]->count == kLinesPerPage) {
    std::unique_ptr<Page>& slot = block.pages[block.pageCount];
    // Default-initialised: a page's line storage is written before it is read.
    if (!slot) slot.reset(new Page);
    ++block.pageCount;
  }
  Page& page = *block.pages[block.pageCount - 1];
  // A slot given up by RemoveLastLine may still own heap storage, which the new line then reuses
  // with its capacity unchanged.
  Line& line = page.lines[page.count++];
  line.length = 0;
  ++m_lineCount;
  return &line;
}

void BvConsoleBuffer::RemoveLastLine() {
  if (m_lineCount == 0) return;
  Block& block = *m_blocks.back();
  Page& page = *block.pages[block.pageCount - 1];
  Line& line = page.lines[page.count - 1];
  // The totals must drop before ResetLine sets the length to 0.
  page.byteTotal -= line.length;
  block.byteTotal -= line.length;
  ResetLine(line);
  --page.count;
  --m_lineCount;
  // Empty pages and blocks go at once, so the last ones hold at least one line. Reading slot count
  // - 1 above depends on that.
  if (page.count == 0) {
    block.pages[block.pageCount - 1].reset();
    --block.pageCount;
    if (block.pageCount == 0) m_blocks.pop_back();
  }
}

void BvConsoleBuffer::AdjustTotals(uint32_t index, int64_t delta) {
  Block& block = *m_blocks[index / kLinesPerBlock];
  Page& page = *block.pages[(index % kLinesPerBlock) / kLinesPerPage];
  page.byteTotal = uint64_t(int64_t(page.byteTotal) + delta);
  block.byteTotal = uint64_t(int64_t(block.byteTotal) + delta);
}

// Capacity grows in whole steps: 300 bytes get 512, 513 get 1024. Shrinking keeps the storage.
// Bytes gained are not filled here; the caller must write them and their attributes.
void BvConsoleBuffer::SetLength(uint32_t index, Line& line, uint32_t length) {
  if (length > line.capacity) {
    const uint32_t capacity = (length + kGrowStep - 1) / kGrowStep * kGrowStep;
    auto bytes = std::make_unique<uint8_t[]>(capacity);
    auto attributes = std::make_unique<uint16_t[]>(capacity);
    std::memcpy(bytes.get(), line.Bytes(), line.length);
    std::memcpy(attributes.get(), line.Attributes(), line.length * sizeof(uint16_t));
    line.heapBytes = std::move(bytes);
    line.heapAttributes = std::move(attributes);
    line.capacity = capacity;
  }
  // Needs the old length, so it comes before the assignment.
  AdjustTotals(index, int64_t(length) - int64_t(line.length));
  line.length = length;
}

// Adds whole blocks, then whole pages, then single lines, so few lines are visited. An index past
// the end is cut to the line count, which gives the total size of the store.
uint64_t BvConsoleBuffer::ByteOffsetOf(uint32_t index) const {
  if (index > m_lineCount) index = m_lineCount;
  uint64_t offset = 0;
  const uint32_t blockIndex = index / kLinesPerBlock;
  for (uint32_t b = 0; b < blockIndex && b < m_blocks.size(); ++b) offset += m_blocks[b]->byteTotal;
  if (blockIndex >= m_blocks.size()) return offset;
  const Block& block = *m_blocks[blockIndex];
  const uint32_t pageIndex = (index % kLinesPerBlock) / kLinesPerPage;
  for (uint32_t p = 0; p < pageIndex && p < block.pageCount; ++p) offset += block.pages[p]->byteTotal;
  if (pageIndex >= block.pageCount) return offset;
  const Page& page = *block.pages[pageIndex];
  for (uint32_t l = 0; l < index % kLinesPerPage && l < page.count; ++l) offset += page.lines[l].length;
  return offset;
}

// ---- reading and writing lines -------------------------------------------------------------

bool BvConsoleBuffer::GetLineText(int32_t index, std::string& out) const {
  const Line* line = FindConst(index);
  if (!line) return false;
  out.assign(reinterpret_cast<const char*>(line->Bytes()), line->length);
  return true;
}

// The pointer leads into the line's own storage and is good only until the line is resized or
// removed.
const uint8_t* BvConsoleBuffer::GetLineData(int32_t index, uint32_t& length) const {
  const Line* line = FindConst(index);
  length = line ? line->length : 0;
  return line ? line->Bytes() : nullptr;
}

const uint16_t* BvConsoleBuffer::GetLineAttributes(int32_t index) const {
  const Line* line = FindConst(index);
  return line ? line->Attributes() : nullptr;
}

bool BvConsoleBuffer::SetLine(int32_t index, bool create, const uint8_t* bytes, uint32_t length) {
  Line* line = Find(index, create);
  if (!line) return false;
  const uint32_t at = index == -1 ? m_lineCount - 1 : uint32_t(index);
  SetLength(at, *line, length);
  // With length 0 the pointer may be null, as SetLineData allows, so the copy is skipped.
  if (length) std::memcpy(line->Bytes(), bytes, length);
  std::fill_n(line->Attributes(), length, m_outputAttribute);
  Notify(kTextChanged);
  return true;
}

bool BvConsoleBuffer::SetLineText(int32_t index, bool create, const std::string& text) {
  return SetLine(index, create, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
}

// Null bytes empty the line, whatever length was passed.
bool BvConsoleBuffer::SetLineData(int32_t index, bool create, const uint8_t* bytes, uint32_t length) {
  return SetLine(index, create, bytes, bytes ? length : 0);
}

// The length stays the same, so no totals change, and the byte keeps its attribute.
bool BvConsoleBuffer::SetByte(int32_t index, uint32_t byte, uint8_t value) {
  Line* line = Find(index, false);
  if (!line || byte >= line->length) return false;
  line->Bytes()[byte] = value;
  return true;
}

// Backspace (8) and delete (127) both remove backwards, and 10 starts a line. Other values are cut
// to their low byte and stored.
bool BvConsoleBuffer::TypeChar(uint32_t character) {
  if (character == 8 || character == 127) return DeleteBack();
  if (character == 10) {
    const uint32_t n = m_lineCount;
    AppendLine();
    Notify(kLineAdded);
    if (n != 0) PostAddLine(n - 1);
    return true;
  }
  return AppendByte(uint8_t(character));
}

bool BvConsoleBuffer::AppendByte(uint8_t value) {
  Line* line = LastLine(true);
  const uint32_t at = m_lineCount - 1;
  const uint32_t length = line->length;
  SetLength(at, *line, length + 1);
  line->Bytes()[length] = value;
  line->Attributes()[length] = m_inputAttribute;
  Notify(kTextChanged);
  PostTextChanged();
  return true;
}

bool BvConsoleBuffer::WriteText(const std::string& text, uint32_t select, bool post) {
  const uint16_t attribute = (select & 1) ? m_inputAttribute : m_outputAttribute;
  uint32_t bits = 0;
  Line* line = LastLine(true);
  size_t start = 0;
  while (true) {
    const size_t brk = text.find('\n', start);
    const size_t end = brk == std::string::npos ? text.size() : brk;
    if (end > start) {
      const uint32_t length = line->length, piece = uint32_t(end - start);
      SetLength(m_lineCount - 1, *line, length + piece);
      std::memcpy(line->Bytes() + length, text.data() + start, piece);
      std::fill_n(line->Attributes() + length, piece, attribute);
      bits |= kTextChanged;
    }
    if (brk == std::string::npos) break;
    // Posted before the append, while the last line is still the one this break ends.
    if (post && m_lineCount != 0) PostAddLine(m_lineCount - 1);
    line = AppendLine();
    bits |= kLineAdded;
    start = brk + 1;
  }
  if (post && (bits & kTextChanged)) PostTextChanged();
  if (bits) Notify(bits);
  return bits != 0;
}

bool BvConsoleBuffer::AppendLines(uint32_t count, uint32_t length, uint8_t fill) {
  bool added = false;
  for (uint32_t i = 0; i < count; ++i) {
    Line* line = AppendLine();
    if (!line) break;
    SetLength(m_lineCount - 1, *line, length);
    std::memset(line->Bytes(), fill, length);
    std::fill_n(line->Attributes(), length, m_outputAttribute);
    added = true;
  }
  // One notice covers the whole batch; a count of 0 sends none.
  if (added) Notify(kTextChanged | kLineAdded);
  return added;
}

// An empty last line is removed itself, which joins typing back to the line above. Only an empty
// store answers false.
bool BvConsoleBuffer::DeleteBack() {
  Line* line = LastLine(false);
  if (!line) return false;
  uint32_t bits;
  if (line->length > 0) {
    SetLength(m_lineCount - 1, *line, line->length - 1);
    bits = kBytesRemoved;
  } else {
    RemoveLastLine();
    bits = kLineRemoved | kBytesRemoved;
  }
  Notify(bits);
  PostTextChanged();
  return true;
}

// The memory view is switched on even when the sizes are refused. With 100 bytes at 16 a line, 6
// lines are made and the remaining 4 bytes get none.
bool BvConsoleBuffer::InitMemory(uint32_t bytes, uint32_t bytesPerLine, uint8_t fill) {
  SetMemMode(true);
  if (bytes == 0 || bytesPerLine == 0 || bytesPerLine > bytes) return false;
  return AppendLines(bytes / bytesPerLine, bytesPerLine, fill);
}

uint32_t BvConsoleBuffer::LineCapacity(int32_t index) const {
  const Line* line = FindConst(index);
  return line ? line->capacity : 0;
}

void BvConsoleBuffer::Clear() {
  m_blocks.clear();
  m_lineCount = 0;
}

void BvConsoleBuffer::SetMemMode(bool on) {
  const uint32_t value = on ? 1 : 0;
  // Views hear of a real switch only, not of a repeated setting.
  if (value == m_memoryView) return;
  m_memoryView = value;
  Notify(kMemViewSwitched);
}

}  // namespace bvcon
