# The layers as a table: which unit (a top folder or a component) may include the headers of which. An
# include within one unit is always allowed; any other must be in the table. framework/ has no row: it
# carries the application without knowing it. Fails naming each include that is not in the table.
# Run as: cmake -DSOURCE_DIR=<root> -P include_edges.cmake

cmake_minimum_required(VERSION 3.25)

set(units framework config src/main src/common src/system_monitor src/file_manager src/terminal src/signin
  src/dravik src/remote shared-signin)
set(components src/system_monitor src/file_manager src/terminal src/signin src/dravik src/remote)

# "<from> -> <to>": a file under <from> may include a header under <to>; either may name one file.
set(allowed "config -> framework" "shared-signin -> src/common")
foreach(component IN LISTS components)
  list(APPEND allowed "${component} -> framework" "${component} -> src/common")
endforeach()
# The shell core routes to every component and sets up the sign-in library.
foreach(below IN ITEMS framework config src/common shared-signin ${components})
  list(APPEND allowed "src/main -> ${below}")
endforeach()
list(APPEND allowed "src/signin -> shared-signin")
# To go: the sign-in library is to take the panel host from the app in its settings record.
list(APPEND allowed "shared-signin -> config/panel.hpp")
# To go: the own-page decision is to be passed in to the sign-in commands or moved to them.
list(APPEND allowed "src/signin -> src/main/own_page.hpp")

# The path itself or anything below it.
function(under path prefix out)
  string(LENGTH "${prefix}/" length)
  string(SUBSTRING "${path}" 0 ${length} head)
  if(path STREQUAL prefix OR head STREQUAL "${prefix}/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(unit_of path out)
  set(found "")
  foreach(unit IN LISTS units)
    under("${path}" "${unit}" inside)
    if(inside)
      set(found "${unit}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(is_allowed file header out)
  foreach(row IN LISTS allowed)
    string(REPLACE " -> " ";" ends "${row}")
    list(GET ends 0 from)
    list(GET ends 1 to)
    under("${file}" "${from}" from_ok)
    under("${header}" "${to}" to_ok)
    if(from_ok AND to_ok)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

set(outside "")
# A new component is a new row of the table first: its folder is not left unchecked.
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${SOURCE_DIR}/${folder}" AND NOT folder IN_LIST units)
    string(APPEND outside "\n  ${folder}/ is no unit of the table")
  endif()
endforeach()
foreach(unit IN LISTS units)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${unit}/*.cpp" "${SOURCE_DIR}/${unit}/*.hpp"
    "${SOURCE_DIR}/${unit}/*.h")
  if(NOT sources)
    message(FATAL_ERROR "no sources under ${SOURCE_DIR}/${unit}")
  endif()
  foreach(source IN LISTS sources)
    set(own "${unit}")
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      unit_of("${header}" target)
      if(target STREQUAL own)
        continue()
      endif()
      is_allowed("${source}" "${header}" ok)
      if(NOT ok)
        if(target STREQUAL "")
          set(target "no unit")
        endif()
        string(APPEND outside "\n  ${source} includes \"${header}\" (${own} -> ${target})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(outside)
  message(FATAL_ERROR "includes that the table of include edges does not allow:${outside}")
endif()
