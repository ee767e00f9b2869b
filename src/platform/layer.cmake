find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
target_link_libraries(belvor_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS} CURL::libcurl PkgConfig::LIBUDEV)
