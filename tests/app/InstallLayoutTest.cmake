# Installs the build at BUILD_DIR under the fresh prefix PREFIX and checks that the app and the two
# programs it starts land side by side: the launcher script names the bridge in the app's own folder,
# and the app starts the description worker from there too.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

foreach(program IN ITEMS Glimmerdeck GlimmerdeckMCPTool GlimmerdeckVisualDescriptionWorker)
  set(installed "${PREFIX}/bin/${program}")
  if(NOT EXISTS "${installed}" OR IS_DIRECTORY "${installed}")
    message(FATAL_ERROR "${program} is not installed at ${installed}:\n${output}")
  endif()
  execute_process(COMMAND test -x "${installed}" RESULT_VARIABLE notExecutable)
  if(NOT notExecutable EQUAL 0)
    message(FATAL_ERROR "${installed} is not executable")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
