# The document's tests open the example project, packed at build time
# (examples/examples.cmake), and packages they write with the package writer;
# the run's tests drive flowchart programs with the doubles shared with the
# flowchart tests.
target_link_libraries(test_document PRIVATE belvor_packwriter)
belvor_link_whole(test_document PRIVATE belvor_test_support)
add_dependencies(test_document belvor_examples)
target_compile_definitions(test_document PRIVATE
  BELVOR_EXAMPLE_PACKAGE="${CMAKE_BINARY_DIR}/examples/tank.bscada"
  BELVOR_EXAMPLE_FOLDER="${PROJECT_SOURCE_DIR}/examples/tank")
# A password must reach no crash report: the tests build one.
belvor_link_whole(test_document PRIVATE belvor_crash)
