# The interface tests read the English library the build compiles, and the
# program's sources (every string id they use needs an English text).
add_dependencies(test_ui belvor_languages)
target_compile_definitions(test_ui PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages"
                                           BELVOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}/src")
# The toolkit with no display at all: no DISPLAY, no platform named; the
# interface chooses the offscreen platform by itself.
add_test(NAME ui_offscreen_without_display
         COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                 $<TARGET_FILE:test_ui> --gtest_filter=-Screenshot*)
set_tests_properties(ui_offscreen_without_display PROPERTIES TIMEOUT 600)
