# The include-edge check on a small tree of its own: an edge outside the table fails and names its file
# (the sign-in's old edges to the shell core and the configuration among them), an edge the table holds
# passes, and a component folder the table does not know fails.
# Run as: cmake -DCHECK=<include_edges.cmake> -DWORK_DIR=<scratch folder> -P include_edges_refusals.cmake

cmake_minimum_required(VERSION 3.25)

set(tree "${WORK_DIR}/include-edges-tree")
file(REMOVE_RECURSE "${tree}")
foreach(unit IN ITEMS framework config src/main src/common src/system_monitor src/file_manager src/terminal
    src/signin src/dravik src/remote shared-signin)
  file(WRITE "${tree}/${unit}/own.hpp" "#include \"${unit}/own.hpp\"\n")
endforeach()
file(WRITE "${tree}/src/newcomer/part.cpp" "")
set(refused
  "framework/window.hpp|src/common/unique_fd.hpp"
  "src/common/text.cpp|framework/call.hpp"
  "shared-signin/net.cpp|config/app_context.hpp"
  "src/terminal/commands.cpp|src/main/own_page.hpp"
  "src/file_manager/copy.cpp|src/terminal/sessions.hpp"
  "src/remote/engine.cpp|tests/support/temp_tree.hpp"
  "src/signin/watcher.cpp|src/main/own_page.hpp"
  "shared-signin/url.cpp|config/panel.hpp")
set(allowed_edges
  "src/signin/commands.cpp|shared-signin/store.hpp"
  "src/main/dispatcher.cpp|src/remote/commands.hpp"
  "src/dravik/install.cpp|src/common/spawn.hpp")
foreach(edge IN LISTS refused allowed_edges)
  string(REPLACE "|" ";" ends "${edge}")
  list(GET ends 0 file)
  list(GET ends 1 header)
  file(WRITE "${tree}/${file}" "#include <string>\n  #  include \"${header}\"  // why\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "edges outside the table passed:\n${report}")
endif()
foreach(edge IN LISTS refused)
  string(REPLACE "|" ";" ends "${edge}")
  list(GET ends 0 file)
  string(FIND "${report}" "${file} includes " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} was not named:\n${report}")
  endif()
endforeach()
string(FIND "${report}" "src/newcomer/ is no unit" at)
if(at EQUAL -1)
  message(FATAL_ERROR "a folder outside the table was not named:\n${report}")
endif()
foreach(edge IN LISTS allowed_edges)
  string(REPLACE "|" ";" ends "${edge}")
  list(GET ends 0 file)
  string(FIND "${report}" "${file}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${file} was refused though the table holds its edge:\n${report}")
  endif()
endforeach()
file(REMOVE_RECURSE "${tree}")
