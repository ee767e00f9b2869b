# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)

# The built-in grammar tables, generated at build time.
include(${CMAKE_CURRENT_LIST_DIR}/grammar.cmake)
