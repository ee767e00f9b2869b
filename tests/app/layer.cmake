# The program's own link keeps every archive class: the classes listed from
# the sources, and one in a static library that nothing refers to, linked the
# way the program links its layers.
belvor_archive_class_list()
add_dependencies(test_app belvor_archive_class_list)
add_library(belvor_test_unreferenced STATIC ${PROJECT_SOURCE_DIR}/tests/testlib/unreferenced_class.cpp)
target_include_directories(belvor_test_unreferenced PRIVATE ${PROJECT_SOURCE_DIR}/src)
belvor_link_whole(test_app PRIVATE belvor_test_unreferenced)

# The command-line tests run the program itself.
add_dependencies(test_app belvor-scada)
target_compile_definitions(test_app PRIVATE BELVOR_PROGRAM_PATH="$<TARGET_FILE:belvor-scada>")
# The program opens the example package.
add_dependencies(test_app belvor_examples)
target_compile_definitions(test_app PRIVATE BELVOR_EXAMPLE_PACKAGE="${CMAKE_BINARY_DIR}/examples/tank.bscada")

# The user's sessions drive the program on an X server of their own with the
# keyboard's events (XTest) and read the screen.
find_package(X11 REQUIRED)
if(NOT X11_Xtst_FOUND)
  message(FATAL_ERROR "the XTest library (libxtst-dev) is missing; scripts/setup installs it")
endif()
target_link_libraries(test_app PRIVATE X11::X11 X11::Xtst)

# The program on projects whose macros never end or run long: the stored
# reproducer, and the example changed and packed by the test; the windows'
# tests speak to the X server as a window manager does.
target_link_libraries(test_app PRIVATE belvor_packwriter)
target_compile_definitions(test_app PRIVATE BELVOR_EXAMPLE_FOLDER="${PROJECT_SOURCE_DIR}/examples/tank")
find_package(PkgConfig REQUIRED)
pkg_check_modules(BELVOR_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(test_app PRIVATE PkgConfig::BELVOR_XCB)

# The data recorder pane's test shows the pane with the English library of
# the build.
add_dependencies(test_app belvor_languages)
target_compile_definitions(test_app PRIVATE BELVOR_LANGUAGES_DIR="${CMAKE_BINARY_DIR}/bin/languages")
