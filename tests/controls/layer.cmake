# The controls' tests read the English library the build compiles; the
# docking panes' tests dock them in the program's main frame.
add_dependencies(test_controls belvor_languages)
target_compile_definitions(test_controls PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages")
belvor_link_whole(test_controls PRIVATE belvor_ui_shell)
