# The dialogs' tests read the English library the build compiles.
add_dependencies(test_dialogs belvor_languages)
target_compile_definitions(test_dialogs PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages")
