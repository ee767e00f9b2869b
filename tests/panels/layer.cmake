# The pane's tests read the English library the build compiles.
add_dependencies(test_panels belvor_languages)
target_compile_definitions(test_panels PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages")
