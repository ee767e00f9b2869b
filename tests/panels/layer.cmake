# The view tests draw on the recording stand-in for OpenGL and, end to end,
# on Mesa with the English library of the build installed.
belvor_link_whole(test_panels PRIVATE belvor_test_gl)
add_dependencies(test_panels belvor_languages)
target_compile_definitions(test_panels PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages")
# The pane's tests open the example package through the application.
add_dependencies(test_panels belvor_examples)
target_compile_definitions(test_panels PRIVATE BELVOR_EXAMPLE_PACKAGE="${CMAKE_BINARY_DIR}/examples/tank.bscada")
# The input tests run the example's components with real macros on the
# panel fixture of the component runtime tests.
belvor_link_whole(test_panels PRIVATE belvor_test_support)
target_sources(test_panels PRIVATE ${PROJECT_SOURCE_DIR}/tests/components/runtime/panel_fixture.cpp)
target_compile_definitions(test_panels PRIVATE BELVOR_EXAMPLE_SOURCE="${PROJECT_SOURCE_DIR}/examples/tank")
