# The controls' tests read the English library the build compiles.
add_dependencies(test_controls belvor_languages)
target_compile_definitions(test_controls PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages")
