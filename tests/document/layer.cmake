# The run's tests drive flowchart programs with the doubles shared with the
# flowchart tests.
belvor_link_whole(test_document PRIVATE belvor_test_support)

# The end-to-end run opens the example package that the build packs.
add_dependencies(test_document belvor_examples)
target_compile_definitions(test_document PRIVATE BELVOR_EXAMPLE_PACKAGE="${CMAKE_BINARY_DIR}/examples/tank.bscada")
