# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBFFI REQUIRED IMPORTED_TARGET libffi)
target_link_libraries(belvor_services PUBLIC PkgConfig::LIBFFI)
