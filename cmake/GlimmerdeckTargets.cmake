# Compile options shared by every target of the project (never by third-party code).

set(GLIMMERDECK_WARNINGS -Wall -Wextra -Wpedantic)
if(GLIMMERDECK_WERROR)
  list(APPEND GLIMMERDECK_WARNINGS -Werror)
endif()
set(GLIMMERDECK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

option(GLIMMERDECK_UNITY_BUILD "Compile the project libraries and test executables in batches of their files" ON)
set(GLIMMERDECK_UNITY_BATCH_SIZE 8)
# The test preset turns this off: a seventh less compile time for the test executables' own files, whose
# failures GoogleTest reports by file and line anyway; the libraries under test keep their line tables.
option(GLIMMERDECK_TEST_DEBUG_INFO "Compile the test executables' own files with debug information" ON)

function(glimmerdeck_configure_target target)
  target_compile_options(${target} PRIVATE ${GLIMMERDECK_WARNINGS})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  if(GLIMMERDECK_SANITIZE)
    target_compile_options(${target} PRIVATE ${GLIMMERDECK_SANITIZER_FLAGS})
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(GLIMMERDECK_CHECKS)
    target_compile_definitions(${target} PRIVATE GLIMMERDECK_CHECKS)
  endif()
endfunction()

# Batches of files compiled as one: the coroutine and JSON templates every file instantiates are then
# generated once per batch instead of once per file, about a third less compile time. A file that
# cannot share a batch (a name of its own clashing with a neighbour's) sets SKIP_UNITY_BUILD_INCLUSION.
# Types of one file's anonymous namespace used by another file's templates are fine in a batch, so
# GCC's warning about them is off there.
function(glimmerdeck_batch_sources target)
  if(GLIMMERDECK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${GLIMMERDECK_UNITY_BATCH_SIZE})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# glimmerdeck_library(<folder-name> SOURCES ... DEPENDS ...): one static library per source folder,
# named glimmerdeck_<name>, with src/ as the include root. Its folder's place in the layering decides
# what it may link (cmake/Layering.cmake).
function(glimmerdeck_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(target glimmerdeck_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  glimmerdeck_assign_layer(${target} ${folder})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  glimmerdeck_configure_target(${target})
  glimmerdeck_batch_sources(${target})
  glimmerdeck_reuse_precompiled_headers(${target} glimmerdeck_pch)
endfunction()

# glimmerdeck_test(<label> SOURCES ... DEPENDS ...): one GoogleTest executable per source folder,
# labelled with the folder name so that `ctest -L <label>` runs it alone. It may link the libraries
# its folder may use.
function(glimmerdeck_test label)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  string(REPLACE "/" "_" flat ${label})
  set(target ${flat}_tests)
  add_executable(${target} ${ARG_SOURCES})
  glimmerdeck_assign_layer(${target} ${label})
  target_link_libraries(${target} PRIVATE glimmerdeck_testmain glimmerdeck_testsupport ${ARG_DEPENDS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  # Not position-independent: every test suite is a process of its own, and a sanitized test
  # executable's millions of start-up relocations cost more than most suites.
  target_link_options(${target} PRIVATE -no-pie)
  if(NOT GLIMMERDECK_TEST_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -g0)
  endif()
  glimmerdeck_configure_target(${target})
  glimmerdeck_batch_sources(${target})
  glimmerdeck_reuse_precompiled_headers(${target} glimmerdeck_testpch)
  glimmerdeck_discover_tests(${target} ${label})
endfunction()

# The tests of `target`, listed by the executable itself each time ctest starts after it changed
# (cmake/DiscoverTests.cmake); an executable that was not built shows as a failing <target>_NOT_BUILT.
function(glimmerdeck_discover_tests target label)
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(GENERATE OUTPUT "${include}" CONTENT "set(executable [==[$<TARGET_FILE:${target}>]==])
set(listed [==[${listed}]==])
set(lister [==[${PROJECT_SOURCE_DIR}/cmake/DiscoverTests.cmake]==])
if(NOT EXISTS \"\${executable}\")
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS \"\${listed}\" OR \"\${executable}\" IS_NEWER_THAN \"\${listed}\" OR \"\${lister}\" IS_NEWER_THAN \"\${listed}\")
  execute_process(COMMAND [==[${CMAKE_COMMAND}]==] \"-DEXECUTABLE=\${executable}\" -DLABEL=${label}
                          [==[-DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}]==] \"-DOUTPUT=\${listed}\"
                          -P \"\${lister}\"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE \"\${listed}\")
    add_test(${target}_NOT_LISTED ${target}_NOT_LISTED)
    return()
  endif()
endif()
include(\"\${listed}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()
