# Every folder under examples/ is a project folder; the build packs each into
# <build>/examples/<folder>.bscada with the package writer (target
# belvor_examples, part of every build). scripts/run builds it with the
# program, and the end-to-end tests open the packed examples.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/examples)
add_custom_target(belvor_examples ALL)
file(GLOB example_entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*)
foreach(entry IN LISTS example_entries)
  if(IS_DIRECTORY ${entry})
    get_filename_component(name ${entry} NAME)
    belvor_pack_folder(belvor_example_${name} ${entry} ${CMAKE_BINARY_DIR}/examples/${name}.bscada)
    add_dependencies(belvor_examples belvor_example_${name})
  endif()
endforeach()
