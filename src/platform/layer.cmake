find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
# OpenGL through EGL (platform/gl): the GL entry points are looked up through
# eglGetProcAddress; libOpenGL is linked for the dispatch they resolve to.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
target_link_libraries(belvor_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS} CURL::libcurl PkgConfig::LIBUDEV
                      OpenGL::OpenGL OpenGL::EGL)
