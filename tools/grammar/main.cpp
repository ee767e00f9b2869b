// The grammar tool: builds the expression language's parser and lexer tables
// in the GrammarTable format at build time.
//
//   grammartool --grammar expression.y --report expression.xml
//               --tokens expression.tokens --out builtin_tables.cpp
//
// The report is Bison's XML report (bison --xml) of the same grammar file.
// Any disagreement between the inputs, or a conflict other than the known
// argument-list one, fails the tool and so the build.
#include <cstdio>
#include <fstream>
#include <string>

#include "grammar_input.h"
#include "lexer_builder.h"
#include "table_writer.h"

int main(int argc, char** argv) {
  std::string grammar, report, tokens, out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--grammar")
      grammar = argv[i + 1];
    else if (option == "--report")
      report = argv[i + 1];
    else if (option == "--tokens")
      tokens = argv[i + 1];
    else if (option == "--out")
      out = argv[i + 1];
  }
  if (grammar.empty() || report.empty() || tokens.empty() || out.empty()) {
    std::fprintf(stderr, "usage: %s --grammar FILE.y --report FILE.xml --tokens FILE --out FILE.cpp\n",
                 argv[0]);
    return 2;
  }
  try {
    const auto forms = grammartool::ReadTokenForms(tokens);
    const auto parser = grammartool::BuildParserTable(grammartool::ReadAnnotatedRules(grammar),
                                                      grammartool::ReadBisonReport(report), forms);
    const auto lexer = grammartool::BuildLexerTable(grammartool::BuildLexerAutomaton(forms));
    const std::string source = grammartool::TablesSource(parser, lexer);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << source;
    if (!file) {
      std::fprintf(stderr, "grammar tool: cannot write %s\n", out.c_str());
      return 1;
    }
    std::printf("grammar tables: parser %zu bytes, lexer %zu bytes\n", parser.size(), lexer.size());
  } catch (const grammartool::ToolError& e) {
    std::fprintf(stderr, "grammar tool: %s\n", e.message.c_str());
    return 1;
  }
  return 0;
}
