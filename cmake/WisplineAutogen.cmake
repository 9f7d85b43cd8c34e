# Globbed sources change without any CMake file changing, and automoc only reruns when an input it
# saw last time changes: a newly added Q_OBJECT header would never be mocced in an existing build
# tree. When the list of sources differs from the last configure, drop automoc's stamp so it rescans.
function(wispline_autogen_on_source_list target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${sources}")
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL content)
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
