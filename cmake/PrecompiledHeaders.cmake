# Precompiled headers: the heavy outside headers most files include are parsed once per build instead
# of once per file. A donor target compiles each set and project targets reuse its result.
#
# GCC takes a precompiled header only where the file is compiled with the same options and with every
# -D macro the donor had (further macros are fine unless the headers mention them). So each donor links
# only what all its users link: Qt Core for the libraries (every library links core), Qt Gui and
# GoogleTest for the tests. Qt Test stays out, since it defines a different macro in each test folder.
# -Winvalid-pch, an error under GLIMMERDECK_WERROR, reports a target that cannot reuse its header; a
# target built without Qt sets DISABLE_PRECOMPILE_HEADERS.

option(GLIMMERDECK_PRECOMPILED_HEADERS "Precompile the heavy outside headers" ON)

set(GLIMMERDECK_PCH_LIBRARY_HEADERS
  <algorithm> <atomic> <chrono> <coroutine> <functional> <map> <memory> <mutex> <optional>
  <source_location> <stop_token> <string> <vector>
  <QByteArray> <QDateTime> <QDir> <QEventLoop> <QFile> <QFileInfo> <QHash> <QObject> <QPointer> <QSet>
  <QString> <QStringList> <QThread> <QUrl>
  <QCoroTask> <nlohmann/json.hpp>)
set(GLIMMERDECK_PCH_TEST_HEADERS
  ${GLIMMERDECK_PCH_LIBRARY_HEADERS} <QImage> <QTemporaryDir> <gmock/gmock.h> <gtest/gtest.h>)

function(_glimmerdeck_pch_donor target headers)
  set(source ${CMAKE_BINARY_DIR}/precompiled/${target}.cpp) # a donor needs one source of its own
  file(CONFIGURE OUTPUT ${source} CONTENT "")
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_precompile_headers(${target} PRIVATE ${headers})
  glimmerdeck_configure_target(${target})
endfunction()

if(GLIMMERDECK_PRECOMPILED_HEADERS)
  _glimmerdeck_pch_donor(glimmerdeck_pch "${GLIMMERDECK_PCH_LIBRARY_HEADERS}"
                         Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
  if(GLIMMERDECK_BUILD_TESTS)
    _glimmerdeck_pch_donor(glimmerdeck_testpch "${GLIMMERDECK_PCH_TEST_HEADERS}"
                           Qt6::Gui QCoro6::Core nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  endif()
endif()

# Lets `target` reuse the headers `donor` precompiled (nothing when they are switched off).
function(glimmerdeck_reuse_precompiled_headers target donor)
  if(TARGET ${donor})
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()
