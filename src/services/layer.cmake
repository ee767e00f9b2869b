find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBFFI REQUIRED IMPORTED_TARGET libffi)
target_link_libraries(belvor_services PUBLIC PkgConfig::LIBFFI)
