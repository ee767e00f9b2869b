# HTTP (platform/net) on libcurl, loaded with the first request: only its
# headers are used at build time.
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
# OpenGL through EGL (platform/gl): the GL entry points are looked up through
# eglGetProcAddress; libOpenGL is linked for the dispatch they resolve to.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
# Image files (platform/gfx/imageload): libpng and libjpeg-turbo; zlib
# inflates a PNG's image data once to check that they fill the image.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
# Glyphs of the 3D text (platform/gfx/glyphraster): fonts found through
# fontconfig, rasterised by FreeType.
find_package(Freetype REQUIRED)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The keyboard's lock keys on an X server (platform/sys/xkblocks): Xkb of
# libX11, on the connection the interface hands over.
find_package(X11 REQUIRED)
# Wave output (platform/audio) on ALSA.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(belvor_platform PRIVATE PkgConfig::ALSA)
target_link_libraries(belvor_platform PRIVATE X11::X11)
# Secrets the user asks the program to keep (platform/sys/secrets): the
# desktop's secret service through libsecret.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(belvor_platform PRIVATE PkgConfig::LIBSECRET)
target_link_libraries(belvor_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS} PkgConfig::LIBUDEV
                      OpenGL::OpenGL OpenGL::EGL PNG::PNG ZLIB::ZLIB JPEG::JPEG Freetype::Freetype PkgConfig::FONTCONFIG)
target_include_directories(belvor_platform PRIVATE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
