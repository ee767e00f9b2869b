# The pane's tests read the English library the build compiles.
add_dependencies(test_panels belvor_languages)
target_compile_definitions(test_panels PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages")
# The program's tests open the example package through the application.
add_dependencies(test_panels belvor_examples)
target_compile_definitions(test_panels PRIVATE BELVOR_EXAMPLE_PACKAGE="${CMAKE_BINARY_DIR}/examples/tank.bscada")
