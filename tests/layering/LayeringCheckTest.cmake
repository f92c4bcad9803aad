# Builds a small source tree and a small project that break the layering in every way the check
# knows, runs the check on them, and compares what it reports with what it must report.
# Arguments: LAYERING (cmake/Layering.cmake), WORK (a scratch folder), GENERATOR.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")

# Every output line the check must print, and nothing else; fails the test otherwise.
function(expect_rejection output expected)
  string(REGEX MATCHALL "\n    [^\n]+" reported "${output}")
  list(TRANSFORM reported REPLACE "^\n    " "")
  list(SORT reported)
  list(SORT expected)
  if(NOT reported STREQUAL expected)
    list(JOIN expected "\n  " want)
    list(JOIN reported "\n  " got)
    message(FATAL_ERROR "expected:\n  ${want}\nreported:\n  ${got}\nfull output:\n${output}")
  endif()
endfunction()

# --- includes ---
# file | included path ("<" first for the angle form) | reason, empty when allowed
set(cases
  "src/core/Clock.h|core/Executor.h|"
  "src/core/Clock.h|library/SQLiteError.h|core may not use library"
  "src/core/Clock.h|<app/Main.h|core may not use app"
  "src/kit/OCRProcessor.cpp|engines/inference/TinyGguf.h|"
  "src/kit/OCRProcessor.cpp|platform/textrecognition/TextRecognizer.h|"
  "src/kit/OCRProcessor.cpp|<QtCore/QString|"
  "src/kit/OCRProcessor.cpp|vectors/QueryClassifier.h|kit may not use vectors"
  "src/kit/OCRProcessor.cpp|../library/SQLiteError.h|climbs out of its folder (include by the path from the source root)"
  "src/platform/imagesource/ImageSource.cpp|core/AppPaths.h|"
  "src/platform/imagesource/ImageSource.cpp|platform/fileattributes/FileAttributes.h|platform/imagesource may not use platform/fileattributes"
  "src/engines/vectordb/HnswIndex.cpp|platform/imagesource/ImageSource.h|engines/vectordb may not use platform/imagesource"
  "src/engines/vectordb/HnswIndex.cpp|logging/AppLogger.h|engines/vectordb may not use logging"
  "src/naming/CleanTitle.cpp|descriptions/VisualInputHash.h|"
  "src/naming/CleanTitle.cpp|platform/textrecognition/TextRecognizer.h|"
  "src/naming/CleanTitle.cpp|assistant/ServerController.h|naming may not use assistant"
  "src/app/main.cpp|engines/vectordb/HnswIndex.h|"
  "src/app/main.cpp|search/SearchService.h|"
  "src/app/BookmarkHelper.cpp|platform/folderwatch/FolderBookmark.h|"
  "src/worker/WorkerMain.cpp|app/SingleInstance.h|worker may not use app"
  "tests/app/AppTest.cpp|worker/WorkerMain.h|"
  "tests/sources/SourcesTest.cpp|app/UpdateService.h|sources may not use app"
  "tests/library/LibraryFakes.h|library/SQLiteError.h|"
  "tests/kit/KitTest.cpp|support/TempRoot.h|"
  "tests/kit/KitTest.cpp|library/SQLiteError.h|"
  "tests/kit/KitTest.cpp|analysis/OCRService.h|kit may not use analysis"
  "tests/kit/KitTest.cpp|library/LibraryFakes.h|is test code of tests/library, to be shared through tests/support"
  "tests/platform/ImageSourceTest.cpp|platform/imagesource/ImageSource.h|"
  "tests/support/LoggerRig.h|search/SearchService.h|"
  # inside the ordered folders ui and app
  "src/ui/window/MainWindow.cpp|ui/widgets/ControlButton.h|"
  "src/ui/gallery/GalleryGridLayout.cpp|ui/gallery/GalleryGridCellPainter.h|"
  "src/ui/widgets/ControlButton.cpp|ui/window/MainWindow.h|ui/widgets may not use ui/window"
  "src/ui/models/AssetGridStore.cpp|ui/gallery/ScreenshotGridView.h|ui/models may not use ui/gallery"
  "src/ui/models/AssetGridStore.cpp|ui/Stray.h|ui/models may not use ui"
  "src/ui/models/AssetGridStore.cpp|<ui/detail/DetailInspector.h|ui/models may not use ui/detail"
  "src/app/main.cpp|app/lifecycle/QuitCoordinator.h|"
  "src/app/lifecycle/QuitCoordinator.cpp|app/desktop/TerminationSignalWatcher.h|"
  "src/app/shell/AppShell.cpp|ui/window/MainWindow.h|"
  "src/app/desktop/SingleInstance.cpp|app/shell/AppShell.h|app/desktop may not use app/shell"
  "src/app/shell/AppShell.cpp|app/SharedServices.h|app/shell may not use app"
  "src/ui/settings/SettingsView.cpp|app/windows/SettingsWindowPresenter.h|ui/settings may not use app/windows"
  "tests/ui/models/SceneModelRig.h|ui/models/AssetGridStore.h|"
  "tests/ui/window/ContentViewTest.cpp|ui/models/SceneModelRig.h|"
  "tests/ui/models/SceneModelTest.cpp|ui/window/ContentViewTest.h|ui/models may not use ui/window"
  "tests/app/shell/AppShellTest.cpp|ui/models/SceneModelRig.h|is test code of tests/ui, to be shared through tests/support"
  "tests/ui/UIChildModes.cpp|ui/window/MainWindow.h|")

set(expected "src/widgets: a folder missing from GLIMMERDECK_LAYERS in cmake/Layering.cmake"
             "src/ui/panels: a folder missing from GLIMMERDECK_SUBLAYERS_ui in cmake/Layering.cmake"
             "tests/app/helpers: a folder missing from GLIMMERDECK_SUBLAYERS_app in cmake/Layering.cmake")
file(MAKE_DIRECTORY "${WORK}/src/widgets" "${WORK}/src/ui/panels" "${WORK}/tests/app/helpers")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 included)
  list(GET fields 2 reason)
  if(included MATCHES "^<(.*)")
    set(spelled "<${CMAKE_MATCH_1}>")
    set(included "${CMAKE_MATCH_1}")
  else()
    set(spelled "\"${included}\"")
  endif()
  # A filler line before each include, so that reported line numbers are checked too.
  file(APPEND "${WORK}/${file}" "// ${included}\n#  include ${spelled} // note\n")
  file(STRINGS "${WORK}/${file}" lines)
  list(LENGTH lines line)
  if(NOT reason STREQUAL "")
    list(APPEND expected "${file}:${line}: #include \"${included}\" ${reason}")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCES=${WORK}/src -DTESTS=${WORK}/tests -P ${LAYERING}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the include check accepted a tree that breaks the layering:\n${output}")
endif()
expect_rejection("${output}" "${expected}")

# --- links ---
file(WRITE "${WORK}/links/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(LayeringLinks LANGUAGES NONE)
include(${LAYERING})
foreach(folder IN ITEMS core kit search engines/inference engines/vectordb app)
  string(REPLACE / _ name \${folder})
  add_library(\${name} INTERFACE)
  glimmerdeck_assign_layer(\${name} \${folder})
endforeach()
target_link_libraries(kit INTERFACE core engines_inference)
target_link_libraries(core INTERFACE search)
target_link_libraries(engines_vectordb INTERFACE core engines_inference)
target_link_libraries(app INTERFACE search kit)
target_link_libraries(kit INTERFACE app)
set(violations \"\")
glimmerdeck_check_links(violations)
_glimmerdeck_report_layering(\"\${violations}\")
")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/links -B ${WORK}/links/build -G ${GENERATOR}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the link check accepted links that break the layering:\n${output}")
endif()
expect_rejection("${output}" "core (core) links search (search): core may not use search;engines_vectordb (engines/vectordb) links engines_inference (engines/inference): engines/vectordb may not use engines/inference;kit (kit) links app (app): kit may not use app")
