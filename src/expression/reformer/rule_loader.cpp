#include "expression/reformer/rule_loader.h"

#include <mutex>
#include <utility>

#include "base/folders/directoryman.h"
#include "base/text/convert.h"
#include "platform/sys/file.h"
#include "platform/sys/folders.h"

namespace {

// Rule files are a few kilobytes; anything past this is refused unread.
constexpr uint64_t kMaxRuleFileBytes = 16u << 20;

using bvsys::FileStamp;

enum class LoadFailure { kNone, kUnreadable, kInvalid, kRefused };

struct LoaderState {
  // One load at a time; held while a file is read, never by readers.
  std::mutex loading;
  // Guards the fields below; held only to copy or swap them.
  std::mutex lock;
  std::shared_ptr<const ReformerRuleTable> table;
  std::wstring generator;
  LoadFailure failure = LoadFailure::kNone;
  FileStamp invalidStamp;    // the version of the file found invalid
  std::wstring invalidText;  // and what was wrong with it
  std::shared_ptr<bve::CodeGeneratorSource> source;
  std::wstring folder;
};

LoaderState& State() {
  static LoaderState state;
  return state;
}

void Install(LoaderState& s, std::shared_ptr<const ReformerRuleTable> table, const std::wstring& generator,
             LoadFailure failure, const FileStamp& stamp = {}, const std::wstring& text = {}) {
  std::shared_ptr<const ReformerRuleTable> old;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    old = std::move(s.table);
    s.table = std::move(table);
    s.generator = generator;
    s.failure = failure;
    s.invalidStamp = stamp;
    s.invalidText = text;
  }
  // `old` goes here, outside the lock; compiles still holding it keep it.
}

// The whole file, or false when it cannot be opened as a regular file, is
// too large or fails to read.
bool ReadRuleFile(const std::string& path, std::string& bytes) {
  CStdioFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return false;
  try {
    const uint64_t length = file.GetLength();
    if (length > kMaxRuleFileBytes) return false;
    bytes.resize(size_t(length));
    size_t got = 0;
    while (got < bytes.size()) {
      const size_t n = file.Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    bytes.resize(got);
  } catch (const CFileException&) {
    return false;
  }
  return true;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

}  // namespace

namespace bve {

std::shared_ptr<CodeGeneratorSource> SetCodeGeneratorSource(std::shared_ptr<CodeGeneratorSource> source) {
  LoaderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return std::exchange(s.source, std::move(source));
}

std::shared_ptr<CodeGeneratorSource> GetCodeGeneratorSource() {
  LoaderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.source;
}

std::wstring ReformerRuleFolder() {
  LoaderState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.folder.empty()) return s.folder;
  }
  // A subfolder: the start-up clean-up of the data folder removes only the
  // files directly inside it.
  const std::wstring data = CDirectoryMan::Instance().GetCommonDataFolder();
  return data.empty() ? std::wstring() : data + L"/reformer";
}

void SetReformerRuleFolder(const std::wstring& folder) {
  LoaderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.folder = folder;
}

bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos;
}

bool LoadReformerRulesFor(const std::wstring& generator) {
  LoaderState& s = State();
  std::lock_guard<std::mutex> loading(s.loading);
  LoadFailure failure;
  FileStamp invalidStamp;
  std::wstring invalidText;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.table && s.generator == generator) return true;
    failure = s.generator == generator ? s.failure : LoadFailure::kNone;
    invalidStamp = s.invalidStamp;
    invalidText = s.invalidText;
  }
  const std::wstring fileName = generator.empty() ? std::wstring(kDefaultRuleFile) : generator;
  if (!IsPlainFileName(fileName)) {
    Install(s, nullptr, generator, LoadFailure::kRefused);
    throw ReformerError(L"the code generator " + Quoted(generator) +
                        L" is not a plain file name; no rules are loaded for it");
  }
  const std::wstring folder = ReformerRuleFolder();
  if (folder.empty()) {
    Install(s, nullptr, generator, LoadFailure::kUnreadable);
    return false;
  }
  const std::string path = Utf16ToUtf8(folder) + "/" + Utf16ToUtf8(fileName);
  // The stamp is taken before the file is read: a change made while it is
  // read shows as a new version at the next request.
  FileStamp stamp;
  if (!bvsys::GetFileStamp(path, stamp)) {
    Install(s, nullptr, generator, LoadFailure::kUnreadable);
    return false;
  }
  if (failure == LoadFailure::kInvalid && stamp == invalidStamp) throw ReformerError(invalidText);
  std::string bytes;
  if (!ReadRuleFile(path, bytes)) {
    Install(s, nullptr, generator, LoadFailure::kUnreadable);
    return false;
  }
  try {
    Install(s, ReformerRuleTable::FromBytes(bytes), generator, LoadFailure::kNone);
  } catch (const ReformerError& e) {
    const std::wstring text = L"rule file " + Quoted(fileName) + L": " + e.Text();
    Install(s, nullptr, generator, LoadFailure::kInvalid, stamp, text);
    throw ReformerError(text);
  }
  return true;
}

std::shared_ptr<const ReformerRuleTable> CurrentReformerRules() {
  LoaderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.table;
}

std::wstring CurrentReformerGenerator() {
  LoaderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.generator;
}

}  // namespace bve

bool LoadReformerRules() {
  LoaderState& s = State();
  std::shared_ptr<bve::CodeGeneratorSource> source;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    source = s.source;
  }
  std::wstring generator;
  if (!source || !source->GetGeneratorFile(generator)) return bve::CurrentReformerRules() != nullptr;
  return bve::LoadReformerRulesFor(generator);
}

void FreeReformerRules() { Install(State(), nullptr, std::wstring(), LoadFailure::kNone); }

int32_t FindRule(const std::wstring& name, uint32_t count, const std::wstring& keys) {
  const std::shared_ptr<const ReformerRuleTable> table = bve::CurrentReformerRules();
  return table ? table->FindRule(name, count, keys) : -1;
}
