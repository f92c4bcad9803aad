# Lists the tests of one GoogleTest executable for ctest, as a script run when ctest starts:
#   cmake -DEXECUTABLE=<file> -DLABEL=<label> -DWORKING_DIRECTORY=<folder> -DOUTPUT=<file> -P DiscoverTests.cmake
#
# Each test suite (a fixture, or the cases of one parameterised test: Table/Suite) is a ctest entry of its
# own, run in one process: starting a sanitized test executable costs more than most tests, and GoogleTest
# sets each test up afresh within the process. A failing test fails its suite's entry, and the output
# names it; `--gtest_filter=Suite.Test` on the executable runs it alone.

cmake_policy(VERSION 3.25)

# A CMake bracket argument holding `text` whatever brackets it contains.
function(_glimmerdeck_bracket text out)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

function(_glimmerdeck_add_entry name filter skippable)
  _glimmerdeck_bracket("${name}" quoted_name)
  _glimmerdeck_bracket("--gtest_filter=${filter}" quoted_filter)
  _glimmerdeck_bracket("${EXECUTABLE}" quoted_executable)
  _glimmerdeck_bracket("${WORKING_DIRECTORY}" quoted_directory)
  set(properties "WORKING_DIRECTORY ${quoted_directory} LABELS ${LABEL}")
  if(skippable)
    # A suite of one test that calls GTEST_SKIP is reported as skipped; a suite of several is not, so
    # that one skipped test cannot hide the others' passing.
    string(APPEND properties " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  string(APPEND script "add_test(${quoted_name} ${quoted_executable} ${quoted_filter})\n"
                       "set_tests_properties(${quoted_name} PROPERTIES ${properties})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                TIMEOUT 60
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}${errors}")
endif()

set(script "")
set(suite "")
set(count 0)
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines ITEMS "#end.")
  if(line MATCHES "^([^ ][^ ]*)\\.( *#.*)?$")
    if(count GREATER 0)
      string(COMPARE EQUAL "${count}" 1 lone)
      _glimmerdeck_add_entry("${suite}" "${suite}.*" ${lone})
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(count 0)
  elseif(line MATCHES "^  [^ ]")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
