# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)
belvor_uses(uiseam)
belvor_uses(tasks)
belvor_uses(crash)
belvor_uses(archive)
belvor_uses(settings)

# The interface layer is built on Qt 6 Widgets (without moc: its classes
# declare no signals or slots of their own).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(belvor_ui PUBLIC Qt6::Widgets)

# The Scintilla editor component (ui/scintilla), through QScintilla for Qt 6.
find_library(BELVOR_QSCINTILLA qscintilla2_qt6 REQUIRED)
find_path(BELVOR_QSCINTILLA_INCLUDE Qsci/qsciscintillabase.h PATH_SUFFIXES x86_64-linux-gnu/qt6 qt6 REQUIRED)
target_include_directories(belvor_ui PUBLIC ${BELVOR_QSCINTILLA_INCLUDE})
target_link_libraries(belvor_ui PUBLIC ${BELVOR_QSCINTILLA})

# The language resource files: each folder languages/<code>/ of the
# repository becomes <build>/bin/languages/Quor<code>.res beside the program.
set(BELVOR_LANGUAGES_DIR ${CMAKE_BINARY_DIR}/bin/languages)
file(GLOB language_folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/languages/*)
set(language_files)
foreach(folder IN LISTS language_folders)
  if(IS_DIRECTORY ${folder})
    get_filename_component(code ${folder} NAME)
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*)
    set(out ${BELVOR_LANGUAGES_DIR}/Quor${code}.res)
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${BELVOR_LANGUAGES_DIR}
                       COMMAND belvor-rescompile ${folder} ${out}
                       DEPENDS belvor-rescompile ${sources}
                       COMMENT "Compiling the ${code} language resources")
    list(APPEND language_files ${out})
  endif()
endforeach()
add_custom_target(belvor_languages ALL DEPENDS ${language_files})
add_dependencies(belvor_ui belvor_languages)
