target_link_libraries(test_project PRIVATE belvor_packwriter)

# The example project, packed at build time (examples/examples.cmake), is the
# fixture of the end-to-end tests; the tests' shared object serves as a
# package library.
add_dependencies(test_project belvor_examples)
belvor_use_test_dll(test_project)
target_compile_definitions(test_project PRIVATE
  BELVOR_EXAMPLE_PACKAGE="${CMAKE_BINARY_DIR}/examples/tank.bscada"
  BELVOR_EXAMPLE_FOLDER="${PROJECT_SOURCE_DIR}/examples/tank")
