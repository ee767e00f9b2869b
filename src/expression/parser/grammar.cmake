# The built-in grammar tables are built, not stored: Bison makes the LALR(1)
# automaton of expression.y (its XML report), and the grammar tool turns it
# and the token forms into GrammarTable images compiled into this library.
# Bison fails on an unexpected conflict, the tool on any disagreement.
find_package(BISON 3.0 REQUIRED)

set(grammar_src ${CMAKE_CURRENT_LIST_DIR})
set(grammar_gen ${CMAKE_BINARY_DIR}/generated/expression/parser)

add_custom_command(
  OUTPUT ${grammar_gen}/expression.xml
  COMMAND ${CMAKE_COMMAND} -E make_directory ${grammar_gen}
  COMMAND ${BISON_EXECUTABLE} -Wall -Werror --xml=${grammar_gen}/expression.xml
          -o ${grammar_gen}/expression.tab.c ${grammar_src}/expression.y
  DEPENDS ${grammar_src}/expression.y
  COMMENT "Building the expression grammar's automaton"
  VERBATIM)

add_custom_command(
  OUTPUT ${grammar_gen}/builtin_tables.cpp
  COMMAND belvor_grammartool --grammar ${grammar_src}/expression.y --report ${grammar_gen}/expression.xml
          --tokens ${grammar_src}/expression.tokens --out ${grammar_gen}/builtin_tables.cpp
  DEPENDS belvor_grammartool ${grammar_src}/expression.y ${grammar_src}/expression.tokens
          ${grammar_gen}/expression.xml
  COMMENT "Building the expression grammar's tables"
  VERBATIM)

target_sources(belvor_expression_parser PRIVATE ${grammar_gen}/builtin_tables.cpp)
