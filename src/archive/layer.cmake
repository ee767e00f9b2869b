find_package(ZLIB REQUIRED)
target_link_libraries(belvor_archive PUBLIC ZLIB::ZLIB)
