// Grammar table files: the check must refuse every unsound table, and a
// table it accepts must parse any text without crashing or hanging. Inputs
// are either a whole table image, or (first byte 'P' or 'L') a list of
// 32-bit patches to the built-in parser or lexer table, so that the fuzzer
// explores tables close to sound ones.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "expression/parser/parseengine.h"

namespace {

void Exercise(const GrammarHolder& holder) {
  static const wchar_t* const kTexts[] = {
      L"@EXP a+1",
      L"@SET x = f(1, y[2]) // c",
      L"@EXP ::a.b(\"s\", 'c', 0x1F, 1.5)",
      L"",
      L"@LVAL $P.1",
      L"@CALL c::m()",
      L"@EXP ((((x))))",
      L"@EXP a # b",
      L"\"\\\"\\",
      L"@EXP NOT -x MOD 2 <> y",
  };
  for (const wchar_t* text : kTexts) {
    GS_ParseTree tree;
    std::size_t consumed = 0;
    ParseWithHolder(&holder, text, &tree, consumed);
    bvparse::TreeText(tree.Root());
    tree.WalkNode(nullptr, false, 0);
    std::wstring name;
    ClassifyToken(&holder, text, name, consumed);
    ParseRequest request;
    request.table = &holder.Parser();
    request.lexer = &holder.Lexer();
    request.text = text;
    request.scanFlags = kScanEndAtError;
    request.buildFlags = kBuildCollapse;
    GS_ParseTree flagged;
    ParseText(&request, consumed, &flagged);
    int32_t terminal = 0;
    MatchText(&request, nullptr, consumed, terminal);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> table(data, data + size);
  if (size >= 1 && (data[0] == 'P' || data[0] == 'L')) {
    const bool lexer = data[0] == 'L';
    const uint8_t* base = lexer ? bvparse::BuiltinLexerTable() : bvparse::BuiltinParserTable();
    table.assign(base, base + (lexer ? bvparse::BuiltinLexerTableSize() : bvparse::BuiltinParserTableSize()));
    // Patches: 3-byte word index, 4-byte value.
    for (size_t at = 1; at + 7 <= size; at += 7) {
      const size_t word =
          (size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16) % (table.size() / 4);
      std::memcpy(&table[word * 4], data + at + 3, 4);
    }
  }
  if (!CheckGrammarTable(table.data(), table.size(), nullptr)) return 0;

  GrammarHeader header;
  FixUpGrammarTable(header, table.data());
  GrammarHolder holder(bvparse::BuiltinParserTable(), bvparse::BuiltinLexerTable());
  if (header.IsLexer())
    holder.SetLexerHeader(header);
  else
    holder.SetParserHeader(header);
  Exercise(holder);
  return 0;
}
