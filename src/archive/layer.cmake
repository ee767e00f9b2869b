find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(belvor_archive PUBLIC ZLIB::ZLIB PkgConfig::LIBDEFLATE)
