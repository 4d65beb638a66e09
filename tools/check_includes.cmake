# Checks the layering of the sources by their includes, so that it holds without a reviewer:
#
#   cmake -DSOURCE_DIR=<the repository> -P tools/check_includes.cmake
#
# The modules are TESSIVAR_MODULES of CMakeLists.txt, lowest first. Every #include "..." of a file
# under src/<module>/ names a header by its module ("platform/files/files.h") and must be of that
# module or of one below it. Inside src/platform, os/ (the system-call table) and text/ (CP437
# text) are the lowest folders: os/ includes only os/, text/ only os/ and text/; the other folders
# include os/, text/ and one another, but never in a circle. The tests of a module, under
# tests/<module>/ (tests/platform/<folder>/ for a folder of the platform), include what that
# module may, the shared helpers (support/...) and their own module's headers; the helpers
# themselves, the tools' tests and the fuzz targets run whole programs and include anything.
#
# Every include that breaks a rule is named, with its file and line; any one fails the check.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes: give -DSOURCE_DIR=<the repository>")
endif()

file(READ "${SOURCE_DIR}/CMakeLists.txt" lists)
if(NOT lists MATCHES "set\\(TESSIVAR_MODULES ([a-z_ ]+)\\)")
  message(FATAL_ERROR "check_includes: no set(TESSIVAR_MODULES ...) in CMakeLists.txt")
endif()
string(REPLACE " " ";" modules "${CMAKE_MATCH_1}")
# The platform's lowest folders, lowest first; every other folder lies above both.
set(platform_lowest os text)

set(problems "")
# The platform's folders that include one another (besides os/ and text/), as "from>to" edges,
# and for each edge the includes that make it.
set(platform_edges "")

# The rank of a folder of the platform: 0 os, 1 text, 2 any other.
function(platform_rank folder out_var)
  list(FIND platform_lowest "${folder}" rank)
  if(rank EQUAL -1)
    set(rank 2)
  endif()
  set(${out_var} ${rank} PARENT_SCOPE)
endfunction()

# Checks the includes of one file; `module` is the module whose rules it keeps, `folder` its folder
# within the platform ("" elsewhere), `tests` whether it is a test (support/ allowed).
function(check_file path module folder tests)
  file(STRINGS "${path}" lines)
  file(RELATIVE_PATH shown "${SOURCE_DIR}" "${path}")
  list(FIND modules "${module}" own_rank)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    set(where "${shown}:${number}: #include \"${header}\"")
    if(tests AND header MATCHES "^support/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" first "${header}")
    list(FIND modules "${first}" rank)
    if(rank EQUAL -1 OR header STREQUAL first)
      list(APPEND problems "${where}: names no module (write it as <module>/<header>)")
      continue()
    endif()
    if(rank GREATER own_rank)
      list(APPEND problems "${where}: ${module} may not include ${first}, which lies above it")
      continue()
    endif()
    if(folder STREQUAL "" OR NOT first STREQUAL "platform")
      continue()
    endif()
    if(NOT header MATCHES "^platform/([^/]+)/")
      list(APPEND problems "${where}: names no folder of the platform")
      continue()
    endif()
    set(to "${CMAKE_MATCH_1}")
    if(to STREQUAL folder)
      continue()
    endif()
    platform_rank("${folder}" from_rank)
    platform_rank("${to}" to_rank)
    if(from_rank LESS 2 AND NOT to_rank LESS from_rank)
      list(APPEND problems
           "${where}: platform/${folder} is among the lowest folders: no platform/${to} in it")
    elseif(from_rank EQUAL 2 AND to_rank EQUAL 2)
      # A test of a folder keeps its folder's rules but adds no edge of its own.
      if(NOT tests)
        list(APPEND platform_edges "${folder}>${to}")
        set(edge_${folder}_${to} "${edge_${folder}_${to}};${where}")
        set(edge_${folder}_${to} "${edge_${folder}_${to}}" PARENT_SCOPE)
      endif()
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
  set(platform_edges "${platform_edges}" PARENT_SCOPE)
endfunction()

# The module and platform folder of a file under `base` (src or tests), as "module;folder".
function(place_of path base out_var)
  file(RELATIVE_PATH relative "${SOURCE_DIR}/${base}" "${path}")
  string(REGEX MATCH "^[^/]+" module "${relative}")
  set(folder "")
  if(module STREQUAL "platform" AND relative MATCHES "^platform/([^/]+)/")
    set(folder "${CMAKE_MATCH_1}")
  endif()
  set(${out_var} "${module};${folder}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cc")
foreach(path IN LISTS sources)
  place_of("${path}" src place)
  list(GET place 0 module)
  list(GET place 1 folder)
  list(FIND modules "${module}" rank)
  if(rank EQUAL -1)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${path}")
    list(APPEND problems "${shown}: src/${module} is not in TESSIVAR_MODULES")
    continue()
  endif()
  check_file("${path}" "${module}" "${folder}" FALSE)
endforeach()

file(GLOB_RECURSE tests "${SOURCE_DIR}/tests/*.h" "${SOURCE_DIR}/tests/*.cc")
foreach(path IN LISTS tests)
  place_of("${path}" tests place)
  list(GET place 0 module)
  list(GET place 1 folder)
  list(FIND modules "${module}" rank)
  if(rank EQUAL -1)
    continue()  # support/, tools/, fuzz/: whole programs
  endif()
  check_file("${path}" "${module}" "${folder}" TRUE)
endforeach()

# A circle among the platform's folders: a folder that reaches itself through its includes.
list(REMOVE_DUPLICATES platform_edges)
set(folders "")
foreach(edge IN LISTS platform_edges)
  string(REPLACE ">" ";" pair "${edge}")
  list(APPEND folders ${pair})
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(start IN LISTS folders)
  set(reached "")
  set(frontier "${start}")
  while(frontier)
    list(POP_FRONT frontier at)
    foreach(edge IN LISTS platform_edges)
      if(edge MATCHES "^${at}>(.+)$")
        set(next "${CMAKE_MATCH_1}")
        list(FIND reached "${next}" seen)
        if(seen EQUAL -1)
          list(APPEND reached "${next}")
          list(APPEND frontier "${next}")
        endif()
      endif()
    endforeach()
  endwhile()
  set(reach_${start} "${reached}")
endforeach()
# An include from A to B is in a circle when B reaches A.
foreach(edge IN LISTS platform_edges)
  string(REPLACE ">" ";" pair "${edge}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  list(FIND reach_${to} "${from}" circle)
  if(NOT circle EQUAL -1)
    foreach(where IN LISTS edge_${from}_${to})
      if(where)
        list(APPEND problems
             "${where}: platform/${from} and platform/${to} include each other in a circle")
      endif()
    endforeach()
  endif()
endforeach()

if(problems)
  list(LENGTH problems count)
  foreach(problem IN LISTS problems)
    message("${problem}")
  endforeach()
  message(FATAL_ERROR "check_includes: ${count} include(s) break the module order")
endif()
message(STATUS "check_includes: every include keeps the module order")
