find_package(CURL REQUIRED)
target_link_libraries(belvor_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS} CURL::libcurl)
