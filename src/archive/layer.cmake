# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)
belvor_uses(uiseam)

find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(belvor_archive PUBLIC ZLIB::ZLIB PkgConfig::LIBDEFLATE)
