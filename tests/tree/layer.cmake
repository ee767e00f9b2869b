# The trees' window tests read the English library the build compiles.
add_dependencies(test_tree belvor_languages)
target_compile_definitions(test_tree PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages")
