# Doubles that both the tests and the benchmarks use: one library, linked
# whole so that the archive classes it registers are kept.
add_library(belvor_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/support/flowchart_run.cpp)
target_compile_options(belvor_test_support PRIVATE ${BELVOR_WARNINGS})
target_include_directories(belvor_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests
                           PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(belvor_test_support PRIVATE BELVOR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")

# The recording stand-in for OpenGL. It uses the platform layer alone, so
# tests of any layer may link it (their layer's library brings the platform).
add_library(belvor_test_gl STATIC ${PROJECT_SOURCE_DIR}/tests/support/glrecorder.cpp)
target_compile_options(belvor_test_gl PRIVATE ${BELVOR_WARNINGS})
target_include_directories(belvor_test_gl PUBLIC ${PROJECT_SOURCE_DIR}/tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
