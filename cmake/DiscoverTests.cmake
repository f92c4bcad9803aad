# Lists the tests of one GoogleTest executable for ctest, as a script run when ctest starts:
#   cmake -DEXECUTABLE=<file> -DLABEL=<label> -DWORKING_DIRECTORY=<folder> -DOUTPUT=<file> -P DiscoverTests.cmake
#
# Each test is a ctest entry of its own, run in a process of its own, except the cases of one
# parameterised test (Table/Suite.Test/case): they share one entry and one process, since starting a
# sanitized test executable costs more than most table cases, and one case failing fails the entry with
# every case's result in its output.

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
    # A lone test that calls GTEST_SKIP is reported as skipped; an entry of several cases is not, so
    # that one skipped case cannot hide the others' passing.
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
set(grouped "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    if(test MATCHES "^([^/]+)/")
      set(entry "${suite}.${CMAKE_MATCH_1}")
      if(NOT entry IN_LIST grouped)
        list(APPEND grouped "${entry}")
        _glimmerdeck_add_entry("${entry}" "${entry}/*" FALSE)
      endif()
    else()
      _glimmerdeck_add_entry("${suite}.${test}" "${suite}.${test}" TRUE)
    endif()
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
