# The shell's tests read the English library the build compiles and open the
# example package through the document template; the frame tests pack
# changed copies of it.
add_dependencies(test_ui_shell belvor_languages belvor_examples)
target_compile_definitions(test_ui_shell PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages"
                                                 BELVOR_EXAMPLE_PACKAGE="${CMAKE_BINARY_DIR}/examples/tank.bscada"
                                                 BELVOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}/src")
target_link_libraries(test_ui_shell PRIVATE belvor_packwriter)
# The whole shell with no display at all: the interface chooses the
# offscreen platform by itself.
add_test(NAME ui_shell_offscreen_without_display
         COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                 $<TARGET_FILE:test_ui_shell> --gtest_filter=-Screenshot*)
set_tests_properties(ui_shell_offscreen_without_display PROPERTIES TIMEOUT 600)
