// The built-in GrammarTable images of the expression language, generated at
// build time from expression.y and expression.tokens by the grammar tool.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bvparse {

extern const uint8_t kBuiltinParserTable[];
extern const std::size_t kBuiltinParserTableSize;
extern const uint8_t kBuiltinLexerTable[];
extern const std::size_t kBuiltinLexerTableSize;

}  // namespace bvparse
