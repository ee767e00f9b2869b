# cmake -DSRC=<src folder> -DOUT=<file> -P ArchiveClasses.cmake
# Writes {"group", "class names"}, one line per BV_IMPLEMENT_ARCHIVE_CLASS
# found under SRC; the file is rewritten only when its text changes.
file(GLOB_RECURSE sources ${SRC}/*.cpp ${SRC}/*.h)
list(SORT sources)
set(text "// Generated from the sources: the archive classes registered in src/.\n")
foreach(source IN LISTS sources)
  file(READ ${source} content)
  # Class names are separated by ";", which is also CMake's list separator.
  string(REPLACE ";" "@SEMICOLON@" content "${content}")
  string(REGEX MATCHALL "BV_IMPLEMENT_ARCHIVE_CLASS\\([A-Za-z0-9_:]+, *\"[^\"]*\", *\"[^\"]*\"\\)" found "${content}")
  foreach(entry IN LISTS found)
    string(REGEX REPLACE "^[^,]*, *(\"[^\"]*\"), *(\"[^\"]*\")\\)$" "{\\1, \\2},\n" line "${entry}")
    string(REPLACE "@SEMICOLON@" ";" line "${line}")
    string(APPEND text "${line}")
  endforeach()
endforeach()
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
