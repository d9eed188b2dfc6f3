# Fails when an #include "..." line breaks the program's layering:
#   platform (outside controls/) <- rules, settings <- engine, intake <- autosort
#   <- controllers
# The core folders include only their own layer and the layers below it, never a
# window folder (mainwindow, startup, preferences, ruleeditor, app, devtools,
# platform/controls), so the core builds and tests without widgets. The window
# folders include no other window folder (below). The controls kit
# (platform/controls) serves every window and includes only platform/, itself
# among it: nothing of the settings, the rules, the runs or their owners.
# Usage: cmake -DSRC=<src folder> -P check_layering.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SRC)
  message(FATAL_ERROR "SRC is not set")
endif()

# The layer of a path relative to src/, or "" when it is not a core folder.
function(layer_of path out)
  set(layer "")
  if(path MATCHES "^platform/controls/")
    set(layer "")
  elseif(path MATCHES "^platform/")
    set(layer 0)
  elseif(path MATCHES "^(rules|settings)/")
    set(layer 1)
  elseif(path MATCHES "^(engine|intake)/")
    set(layer 2)
  elseif(path MATCHES "^autosort/")
    set(layer 3)
  elseif(path MATCHES "^controllers/")
    set(layer 4)
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

get_filename_component(SRC "${SRC}" ABSOLUTE)
# Among the window folders: the application object (app/) is the composition
# root, which nothing but the program's entry points includes, and no window
# folder (startup, mainwindow, preferences, ruleeditor) includes another one:
# windows hear of each other's changes from the state's owners. The one
# exception is the preferences window, which opens the rule editor.
function(window_rule_broken source included out)
  set(broken FALSE)
  set(windows "^(startup|mainwindow|preferences|ruleeditor)/")
  if(included MATCHES "^app/" AND NOT source MATCHES "^(app|devtools)/|^main\\.cpp$")
    set(broken TRUE)
  elseif(source MATCHES "${windows}" AND included MATCHES "${windows}")
    string(REGEX MATCH "^[a-z]+" from "${source}")
    string(REGEX MATCH "^[a-z]+" to "${included}")
    if(NOT from STREQUAL to AND NOT (from STREQUAL "preferences" AND to STREQUAL "ruleeditor"))
      set(broken TRUE)
    endif()
  endif()
  set(${out} ${broken} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "No sources under ${SRC}")
endif()
set(broken "")
foreach(source IN LISTS sources)
  layer_of("${source}" from)
  file(STRINGS "${SRC}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    if(NOT included MATCHES "/")
      continue() # a generated header or one beside the source
    endif()
    layer_of("${included}" to)
    if(source MATCHES "^platform/controls/")
      if(NOT included MATCHES "^platform/")
        list(APPEND broken "${source} includes ${included}")
      endif()
    elseif(from STREQUAL "")
      window_rule_broken("${source}" "${included}" window_broken)
      if(window_broken)
        list(APPEND broken "${source} includes ${included}")
      endif()
    elseif(to STREQUAL "" OR to GREATER from)
      list(APPEND broken "${source} includes ${included}")
    endif()
  endforeach()
endforeach()

if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "Includes against the layering:\n  ${text}")
endif()
message(STATUS "Layering holds for ${SRC}")
