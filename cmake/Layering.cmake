# Layering: a folder of src/ may include and link only itself and the folders below it.
#
# GLIMMERDECK_LAYERS names the folders of src/ from the bottom up; src/CMakeLists.txt adds them in
# this order. Each sub-folder of a folder in GLIMMERDECK_LAYER_GROUPS (platform/textrecognition,
# engines/vectordb, ...) is a layer of its own that may use only the layers below every group (core):
# never a sibling, never the other group. Every folder above the groups may use any of their
# sub-folders. A new folder of src/ goes into GLIMMERDECK_LAYERS at its place in the order (the check
# rejects a folder missing from it); a new sub-folder of a group needs no entry.
#
# A folder with a GLIMMERDECK_SUBLAYERS_<folder> list (ui, app) is ordered inside as well: each of its
# sub-folders may use itself and the sub-folders before it in the list, never one after it nor the
# folder's own top (src/app's composition root), which may use them all. Outside the folder the whole
# folder is one layer. A new sub-folder goes into the list at its place (the check rejects one missing).
#
# The rule covers:
#  - every `#include "<folder>/..."` (or <...>) in src/<folder>, and in tests/<folder> (tests of a
#    folder use what the folder may use; tests/<other folder> is not shared: tests/support is);
#  - relative includes that climb out of a folder ("../");
#  - the libraries a project library or test executable links (glimmerdeck_library and
#    glimmerdeck_test record their folder with glimmerdeck_assign_layer).
# It runs at configure time and in the ctest tests labelled "layering" (which call this file as a script:
#   cmake -DSOURCES=<src folder> [-DTESTS=<tests folder>] -P cmake/Layering.cmake).

cmake_policy(VERSION 3.25) # also when run as a script

# journeys has tests only: the whole app, driven from outside, above everything it starts.
set(GLIMMERDECK_LAYERS
    core platform engines logging library kit analysis models vectors processing sources search
    descriptions naming assistant ui bridge worker app journeys)
set(GLIMMERDECK_LAYER_GROUPS platform engines)
set(GLIMMERDECK_SUBLAYERS_ui
    widgets images actions search models naming assistants gallery detail sidebar onboarding settings window)
set(GLIMMERDECK_SUBLAYERS_app desktop windows shell lifecycle)

# The layer of a path relative to a source root ("kit/OCRProcessor.h" -> "kit",
# "engines/vectordb/HnswIndex.h" -> "engines/vectordb", "ui/gallery/GalleryGridLayout.h" -> "ui/gallery");
# empty when its first folder is no layer.
function(glimmerdeck_layer_of path out)
  string(REPLACE "/" ";" parts "${path}")
  list(LENGTH parts count)
  list(GET parts 0 top)
  set(layer "")
  if(count GREATER 1 AND top IN_LIST GLIMMERDECK_LAYERS)
    set(layer ${top})
    if(count GREATER 2 AND (top IN_LIST GLIMMERDECK_LAYER_GROUPS OR DEFINED GLIMMERDECK_SUBLAYERS_${top}))
      list(GET parts 1 sub)
      set(layer ${top}/${sub})
    endif()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Sets `out` to TRUE when layer `from` may use layer `to`.
function(glimmerdeck_layer_may_use from to out)
  string(REGEX REPLACE "/.*" "" from_top "${from}")
  string(REGEX REPLACE "/.*" "" to_top "${to}")
  list(FIND GLIMMERDECK_LAYERS "${from_top}" from_rank)
  list(FIND GLIMMERDECK_LAYERS "${to_top}" to_rank)
  set(allowed FALSE)
  if(from_top STREQUAL to_top AND DEFINED GLIMMERDECK_SUBLAYERS_${from_top})
    # Inside an ordered folder: its top uses every sub-folder, a sub-folder those up to its own.
    string(REGEX MATCH "/(.*)" _ "${from}")
    set(from_sub "${CMAKE_MATCH_1}")
    string(REGEX MATCH "/(.*)" _ "${to}")
    set(to_sub "${CMAKE_MATCH_1}")
    list(FIND GLIMMERDECK_SUBLAYERS_${from_top} "${from_sub}" from_sub_rank)
    list(FIND GLIMMERDECK_SUBLAYERS_${from_top} "${to_sub}" to_sub_rank)
    if(from_sub STREQUAL "" OR (NOT to_sub STREQUAL "" AND to_sub_rank GREATER_EQUAL 0
                                AND NOT to_sub_rank GREATER from_sub_rank))
      set(allowed TRUE)
    endif()
  elseif(from STREQUAL to OR from STREQUAL to_top)
    # A layer uses itself; a group's own folder (tests/platform) uses its sub-folders.
    set(allowed TRUE)
  elseif(from_top IN_LIST GLIMMERDECK_LAYER_GROUPS AND to_top IN_LIST GLIMMERDECK_LAYER_GROUPS)
    # Group members are independent of each other and of the other group.
  elseif(to_rank LESS from_rank)
    set(allowed TRUE)
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# The test executable a layer's tests belong to: the whole ordered folder (tests/ui/*), else the layer.
function(_glimmerdeck_test_unit layer out)
  string(REGEX REPLACE "/.*" "" top "${layer}")
  if(DEFINED GLIMMERDECK_SUBLAYERS_${top})
    set(layer ${top})
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# The 1-based number of the first line of `file` that is exactly `text`.
function(_glimmerdeck_line_number file text out)
  file(READ "${file}" content)
  string(FIND "\n${content}" "\n${text}" position)
  math(EXPR length "${position} + 1")
  string(SUBSTRING "\n${content}" 0 ${length} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines line)
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# Appends to the list named `result_var` one line per include under `root` that breaks the layering,
# as "<path>:<line>: <reason>" with the path relative to the root's parent folder.
# SOURCES: every top-level folder of the root must be a layer.
# TESTS: folders that are no layer (support, fixtures) are not checked, and a test folder may not
# include another test folder's files.
function(glimmerdeck_check_includes root result_var)
  cmake_parse_arguments(ARG "SOURCES;TESTS" "" "" ${ARGN})
  get_filename_component(root "${root}" ABSOLUTE)
  get_filename_component(root_name "${root}" NAME)
  set(found ${${result_var}})

  if(ARG_SOURCES)
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
    foreach(child IN LISTS children)
      if(IS_DIRECTORY "${root}/${child}" AND NOT child IN_LIST GLIMMERDECK_LAYERS)
        list(APPEND found "${root_name}/${child}: a folder missing from GLIMMERDECK_LAYERS in cmake/Layering.cmake")
      endif()
    endforeach()
  endif()

  # Every sub-folder of an ordered folder, in src/ and tests/ alike, must have its place in the order.
  foreach(top IN LISTS GLIMMERDECK_LAYERS)
    if(DEFINED GLIMMERDECK_SUBLAYERS_${top} AND IS_DIRECTORY "${root}/${top}")
      file(GLOB subs LIST_DIRECTORIES true RELATIVE "${root}/${top}" "${root}/${top}/*")
      foreach(sub IN LISTS subs)
        if(IS_DIRECTORY "${root}/${top}/${sub}" AND NOT sub IN_LIST GLIMMERDECK_SUBLAYERS_${top})
          list(APPEND found "${root_name}/${top}/${sub}: a folder missing from GLIMMERDECK_SUBLAYERS_${top} in cmake/Layering.cmake")
        endif()
      endforeach()
    endif()
  endforeach()

  set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*.h" "${root}/*.hpp" "${root}/*.cpp" "${root}/*.cc")
  list(SORT files)
  foreach(file IN LISTS files)
    glimmerdeck_layer_of("${file}" from)
    if(from STREQUAL "")
      continue()
    endif()
    file(STRINGS "${root}/${file}" lines REGEX "${include_line}" ENCODING UTF-8)
    foreach(line IN LISTS lines)
      string(REGEX MATCH "${include_line}" _ "${line}")
      set(included "${CMAKE_MATCH_1}")
      glimmerdeck_layer_of("${included}" to)
      _glimmerdeck_test_unit("${from}" from_unit)
      _glimmerdeck_test_unit("${to}" to_unit)
      set(reason "")
      if(included MATCHES "(^|/)\\.\\.(/|$)")
        set(reason "climbs out of its folder (include by the path from the source root)")
      elseif(to STREQUAL "")
        continue()
      elseif(ARG_TESTS AND EXISTS "${root}/${included}" AND NOT to_unit STREQUAL from_unit)
        set(reason "is test code of tests/${to_unit}, to be shared through tests/support")
      else()
        glimmerdeck_layer_may_use("${from}" "${to}" allowed)
        if(NOT allowed)
          set(reason "${from} may not use ${to}")
        endif()
      endif()
      if(NOT reason STREQUAL "")
        _glimmerdeck_line_number("${root}/${file}" "${line}" number)
        list(APPEND found "${root_name}/${file}:${number}: #include \"${included}\" ${reason}")
      endif()
    endforeach()
  endforeach()
  set(${result_var} "${found}" PARENT_SCOPE)
endfunction()

# Records the layer a target belongs to, for glimmerdeck_check_links. `folder` is relative to src/
# (or tests/): "kit", "engines/vectordb".
function(glimmerdeck_assign_layer target folder)
  glimmerdeck_layer_of("${folder}/CMakeLists.txt" layer)
  if(layer STREQUAL "")
    message(FATAL_ERROR "${target}: folder ${folder} is missing from GLIMMERDECK_LAYERS in cmake/Layering.cmake")
  endif()
  set_target_properties(${target} PROPERTIES GLIMMERDECK_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY GLIMMERDECK_LAYERED_TARGETS ${target})
endfunction()

# Appends to the list named `result_var` every link from a layered target to a target of a layer it may not use.
function(glimmerdeck_check_links result_var)
  set(found ${${result_var}})
  get_property(targets GLOBAL PROPERTY GLIMMERDECK_LAYERED_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(from ${target} GLIMMERDECK_LAYER)
    set(linked "")
    foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(items ${target} ${property})
      if(items)
        list(APPEND linked ${items})
      endif()
    endforeach()
    list(TRANSFORM linked REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    list(REMOVE_DUPLICATES linked)
    foreach(item IN LISTS linked)
      if(NOT TARGET "${item}")
        continue()
      endif()
      get_target_property(to ${item} GLIMMERDECK_LAYER)
      if(to)
        glimmerdeck_layer_may_use("${from}" "${to}" allowed)
        if(NOT allowed)
          list(APPEND found "${target} (${from}) links ${item} (${to}): ${from} may not use ${to}")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${result_var} "${found}" PARENT_SCOPE)
endfunction()

function(_glimmerdeck_report_layering violations)
  if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "Layering violations (a folder may use only itself and the folders below it; "
                        "the order is in cmake/Layering.cmake):\n  ${text}\n")
  endif()
endfunction()

# Checks includes under `sources` (src/) and `tests`, and the links of every layered target.
function(glimmerdeck_check_layering sources tests)
  set(violations "")
  glimmerdeck_check_includes("${sources}" violations SOURCES)
  glimmerdeck_check_includes("${tests}" violations TESTS)
  glimmerdeck_check_links(violations)
  _glimmerdeck_report_layering("${violations}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(violations "")
  glimmerdeck_check_includes("${SOURCES}" violations SOURCES)
  if(DEFINED TESTS)
    glimmerdeck_check_includes("${TESTS}" violations TESTS)
  endif()
  _glimmerdeck_report_layering("${violations}")
endif()
