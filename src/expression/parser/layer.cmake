# The built-in grammar tables, generated at build time.
include(${CMAKE_CURRENT_LIST_DIR}/grammar.cmake)
