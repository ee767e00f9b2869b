target_link_libraries(test_project PRIVATE belvor_packwriter)

# The example project, packed at build time, is the fixture of the
# end-to-end tests; the tests' shared object serves as a package library.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/examples)
belvor_pack_folder(belvor_example_tank ${PROJECT_SOURCE_DIR}/examples/tank
                   ${CMAKE_BINARY_DIR}/examples/tank.bscada)
add_dependencies(test_project belvor_example_tank)
belvor_use_test_dll(test_project)
target_compile_definitions(test_project PRIVATE
  BELVOR_EXAMPLE_PACKAGE="${CMAKE_BINARY_DIR}/examples/tank.bscada"
  BELVOR_EXAMPLE_FOLDER="${PROJECT_SOURCE_DIR}/examples/tank")
