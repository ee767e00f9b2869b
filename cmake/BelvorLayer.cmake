# The layers of the program. Their order is drawn once, in the "layers" block
# of docs/ARCHITECTURE.md; this file and scripts/check-layers read it there.
#
# Every layer named there whose folder exists under src/ becomes one static
# library belvor_<layer> ("/" in the name becomes "_"), built from every .cpp
# and .c below the folder except those of nested layers and files named
# main.cpp (programs are made by the folder's layer.cmake). A layer folder
# has no CMakeLists.txt of its own; its layer.cmake is included right after
# the library is made, in the same directory scope, so that it may refer to
# the library's target and attach generated sources to it.
#
# The layer.cmake names the lower layers the layer uses, one line each:
#   belvor_uses(archive)
# Those are the layer's edges: its library links exactly them (and through
# them what they use), and scripts/check-layers lets the layer's files
# include only them. Adding an edge is adding its line. The rest of the file
# is what the layer needs besides (outside libraries, generated sources,
# programs).
#
# Layer libraries are linked whole (--whole-archive), so that an object that
# nothing references is kept: archive classes register themselves through
# static objects, and the linker would otherwise drop them.
set(BELVOR_WARNINGS -Wall -Wextra)

# Reads the layer block: sets BELVOR_LAYERS (folders, lowest first) and
# BELVOR_LAYER_RANK_<name> for each (layers named on one line share a rank).
function(belvor_read_layers)
  set(doc ${PROJECT_SOURCE_DIR}/docs/ARCHITECTURE.md)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${doc})
  file(STRINGS ${doc} lines)
  set(inside FALSE)
  set(rank 0)
  set(layers)
  foreach(line IN LISTS lines)
    if(NOT inside)
      if(line MATCHES "^```layers[ \t]*$")
        set(inside TRUE)
      endif()
      continue()
    endif()
    if(line MATCHES "^```")
      break()
    endif()
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(REGEX MATCHALL "[^ \t]+" names "${line}")
    if(NOT names)
      continue()
    endif()
    math(EXPR rank "${rank} + 1")
    foreach(name IN LISTS names)
      list(APPEND layers ${name})
      string(REPLACE "/" "_" id ${name})
      set(BELVOR_LAYER_RANK_${id} ${rank} PARENT_SCOPE)
    endforeach()
  endforeach()
  if(NOT layers)
    message(FATAL_ERROR "docs/ARCHITECTURE.md has no layers block")
  endif()
  set(BELVOR_LAYERS ${layers} PARENT_SCOPE)
endfunction()

# The name of a layer's library.
function(belvor_layer_library out layer)
  string(REPLACE "/" "_" id ${layer})
  set(${out} belvor_${id} PARENT_SCOPE)
endfunction()

# The libraries of the layers below `layer` that exist (lowest first).
function(belvor_libraries_below out layer)
  string(REPLACE "/" "_" id ${layer})
  set(limit ${BELVOR_LAYER_RANK_${id}})
  set(libs)
  foreach(other IN LISTS BELVOR_LAYERS)
    string(REPLACE "/" "_" other_id ${other})
    if(BELVOR_LAYER_RANK_${other_id} LESS limit AND TARGET belvor_${other_id})
      list(APPEND libs belvor_${other_id})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# The libraries of the layers that no other layer uses: linking them links
# every layer (each library links the layers it uses; naming a used one again
# beside them would put it twice into the whole-archive group).
function(belvor_top_libraries out)
  get_property(used GLOBAL PROPERTY BELVOR_USED_LAYERS)
  set(libs)
  foreach(layer IN LISTS BELVOR_LAYERS)
    belvor_layer_library(lib ${layer})
    if(TARGET ${lib} AND NOT layer IN_LIST used)
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# Links layer libraries (or any static libraries) whole into `target`. Name
# only libraries of which none links another.
function(belvor_link_whole target scope)
  set(items)
  foreach(lib IN LISTS ARGN)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND items "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    else()
      list(APPEND items ${lib})
    endif()
  endforeach()
  target_link_libraries(${target} ${scope} ${items})
endfunction()

# Source files of a layer: below its folder, without nested layers' folders.
function(belvor_layer_sources out root layer patterns)
  set(globs)
  foreach(p IN LISTS patterns)
    list(APPEND globs ${root}/${layer}/${p})
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  foreach(other IN LISTS BELVOR_LAYERS)
    string(FIND "${other}" "${layer}/" at)
    if(at EQUAL 0)
      list(FILTER files EXCLUDE REGEX "^${root}/${other}/")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The library of one layer (see above), then the folder's layer.cmake.
macro(belvor_add_layer layer)
  belvor_make_layer_library(${layer})
  if(EXISTS ${PROJECT_SOURCE_DIR}/src/${layer}/CMakeLists.txt)
    message(FATAL_ERROR "src/${layer}/CMakeLists.txt: a layer folder keeps what it adds in layer.cmake "
                        "(see cmake/BelvorLayer.cmake)")
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/src/${layer}/layer.cmake)
    set(BELVOR_LAYER ${layer})
    include(${PROJECT_SOURCE_DIR}/src/${layer}/layer.cmake)
    unset(BELVOR_LAYER)
  endif()
endmacro()

# One edge of the layer whose layer.cmake is being read: it uses `lower`, a
# layer of a lower rank, whose library it links (see above).
function(belvor_uses lower)
  if(NOT DEFINED BELVOR_LAYER)
    message(FATAL_ERROR "belvor_uses(${lower}) outside a layer's layer.cmake")
  endif()
  string(REPLACE "/" "_" lower_id ${lower})
  string(REPLACE "/" "_" id ${BELVOR_LAYER})
  if(NOT DEFINED BELVOR_LAYER_RANK_${lower_id})
    message(FATAL_ERROR "src/${BELVOR_LAYER}/layer.cmake: belvor_uses(${lower}) names no layer of docs/ARCHITECTURE.md")
  endif()
  if(NOT BELVOR_LAYER_RANK_${lower_id} LESS BELVOR_LAYER_RANK_${id})
    message(FATAL_ERROR "src/${BELVOR_LAYER}/layer.cmake: belvor_uses(${lower}): ${lower} is not below ${BELVOR_LAYER}")
  endif()
  if(NOT TARGET belvor_${lower_id})
    message(FATAL_ERROR "src/${BELVOR_LAYER}/layer.cmake: belvor_uses(${lower}): src/${lower} has no library")
  endif()
  set_property(GLOBAL APPEND PROPERTY BELVOR_USED_LAYERS ${lower})
  if(TARGET belvor_${id})
    get_target_property(type belvor_${id} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      belvor_link_whole(belvor_${id} INTERFACE belvor_${lower_id})
    else()
      belvor_link_whole(belvor_${id} PUBLIC belvor_${lower_id})
    endif()
  endif()
endfunction()

function(belvor_make_layer_library layer)
  set(dir ${PROJECT_SOURCE_DIR}/src/${layer})
  belvor_layer_sources(srcs ${PROJECT_SOURCE_DIR}/src ${layer} "*.cpp;*.c")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  belvor_layer_library(target ${layer})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(${target} PRIVATE ${BELVOR_WARNINGS})
  else()
    file(GLOB_RECURSE headers ${dir}/*.h)
    if(headers)
      add_library(${target} INTERFACE)
      target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    endif()
  endif()
endfunction()

# Links every layer into a program, whole: the link of belvor-scada, which
# its own tests (tests/app) share.
function(belvor_link_program target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  belvor_top_libraries(libs)
  belvor_link_whole(${target} PRIVATE ${libs})
endfunction()

# A program made of `sources` that links every layer, as belvor-scada does.
# Programs are built into <build>/bin/, the one path that scripts/run and the
# README name.
function(belvor_add_program target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_compile_options(${target} PRIVATE ${BELVOR_WARNINGS})
  belvor_link_program(${target})
endfunction()

# The archive classes registered in src/ (BV_IMPLEMENT_ARCHIVE_CLASS, written
# on one line), listed in generated/archive_classes.inc as {"group",
# "class;names"} entries, so that a test can check each is found in the
# program's link. Regenerated whenever a source changes.
function(belvor_archive_class_list)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
  set(out ${CMAKE_BINARY_DIR}/generated/archive_classes.inc)
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/src -DOUT=${out}
                             -P ${PROJECT_SOURCE_DIR}/cmake/ArchiveClasses.cmake
                     DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/ArchiveClasses.cmake
                     COMMENT "Listing the registered archive classes")
  add_custom_target(belvor_archive_class_list DEPENDS ${out})
endfunction()

# tests/<layer>/ (without nested layers' folders) becomes the GoogleTest
# program test_<layer>, linked with the layer's library. The folder's
# layer.cmake, when there is one, is included afterwards for what the tests
# need besides.
macro(belvor_add_layer_tests layer)
  belvor_make_layer_tests(${layer})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/CMakeLists.txt)
    message(FATAL_ERROR "tests/${layer}/CMakeLists.txt: a test folder keeps what it adds in layer.cmake "
                        "(see cmake/BelvorLayer.cmake)")
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/layer.cmake)
    include(${CMAKE_CURRENT_SOURCE_DIR}/${layer}/layer.cmake)
  endif()
endmacro()

function(belvor_make_layer_tests layer)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${layer})
  belvor_layer_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} ${layer} "*.cpp")
  string(REPLACE "/" "_" id ${layer})
  set(target test_${id})
  if(srcs)
    belvor_layer_library(lib ${layer})
    add_executable(${target} ${srcs})
    target_compile_options(${target} PRIVATE ${BELVOR_WARNINGS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src
                               ${CMAKE_BINARY_DIR}/generated)
    if(layer STREQUAL "app")
      # The program's own tests link as the program does.
      belvor_link_program(${target})
    elseif(TARGET ${lib})
      belvor_link_whole(${target} PRIVATE ${lib})
    else()
      message(FATAL_ERROR "tests/${layer} has no library src/${layer} to test")
    endif()
    target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE BELVOR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
