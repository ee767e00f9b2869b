belvor_use_test_dll(test_platform)
# A GL name of the program written unlike the system's header fails the build.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/platform/gl/gldefs_test.cpp PROPERTIES COMPILE_OPTIONS -Werror)
