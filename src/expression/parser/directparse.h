// A direct parser of the expression language's common statements: a scanner
// and a recursive descent over the built-in grammar's rules that builds the
// very tree the table-driven engine builds for them (the same rules, names,
// items, offsets and node order), without the table walk.
//
// It takes on the statements of "@SET", "@EXP" and "@LVAL" made of names,
// numbers, operators, subscripts, brackets and macro calls. Whatever else it
// meets (another mode, a string, a comment, a port, a component macro, a
// character it does not scan, a syntax error, a tree nested deeper than it
// goes) it gives up on, leaving the statement to the engine, so that every
// result and every error stays the engine's.
#pragma once

#include <string>
#include <string_view>

#include "expression/parser/grammartable.h"
#include "expression/parser/parsetree.h"

namespace bvparse {

// Parses the text (of at most `length` characters, no NUL among them) with
// the holder's built-in tables into the tree's empty node list. True with the
// whole tree built; false with the list emptied again when the statement is
// left to the engine.
bool ParseDirect(const GrammarHolder& holder, const wchar_t* text, std::size_t length, GS_ParseTree* tree);

// The process's kept copy of a rule name or literal text, which nodes and
// items refer to instead of holding their own (null when the pool is full).
const std::wstring* KeepText(std::wstring_view text);

}  // namespace bvparse
