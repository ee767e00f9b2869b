# Doubles that both the tests and the benchmarks use: one library, linked
# whole so that the archive classes it registers are kept.
add_library(belvor_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/support/flowchart_run.cpp)
target_compile_options(belvor_test_support PRIVATE ${BELVOR_WARNINGS})
target_include_directories(belvor_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests
                           PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(belvor_test_support PRIVATE BELVOR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
