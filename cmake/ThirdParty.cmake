# Every outside library, found once. Debian packages come through find_package/pkg-config;
# llama.cpp (with ggml and mtmd) is the package tools/install-deps builds from the pinned sources.

find_package(Threads REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent DBus Svg)
find_package(QCoro6 REQUIRED COMPONENTS Core Network DBus)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh)
pkg_check_modules(TOMLPLUSPLUS REQUIRED tomlplusplus)

find_path(HNSWLIB_INCLUDE_DIR hnswlib/hnswlib.h REQUIRED)
# The index (src/engines/vectordb) relies on hnswlib 0.6's API and on-disk layout. hnswlib has no
# version macro: the version comes from the Debian package that owns the header, and for a header no
# package owns, from the loading constructor, which 0.7 changed.
execute_process(COMMAND dpkg-query -S ${HNSWLIB_INCLUDE_DIR}/hnswlib/hnswlib.h
                OUTPUT_VARIABLE _hnswlib_owner RESULT_VARIABLE _hnswlib_unowned ERROR_QUIET)
if(_hnswlib_unowned EQUAL 0 AND _hnswlib_owner MATCHES "^([^:, ]+)(:[^:]*)?: ")
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${CMAKE_MATCH_1}
                  OUTPUT_VARIABLE HNSWLIB_VERSION ERROR_QUIET)
  string(REGEX REPLACE "^[0-9]+:" "" HNSWLIB_VERSION "${HNSWLIB_VERSION}") # drop a Debian epoch
else()
  file(STRINGS ${HNSWLIB_INCLUDE_DIR}/hnswlib/hnswalg.h _hnswlib_loader
       REGEX "HierarchicalNSW\\(SpaceInterface<dist_t> \\*s, const std::string &location, bool nmslib = false, size_t max_elements ?= ?0\\)")
  if(_hnswlib_loader)
    set(HNSWLIB_VERSION "0.6 (by its API)")
  else()
    set(HNSWLIB_VERSION "other than 0.6 (by its API)")
  endif()
endif()
if(NOT HNSWLIB_VERSION MATCHES "^0\\.6[.~+ -]")
  message(FATAL_ERROR "hnswlib 0.6 is required (the vector index relies on its 0.6.2 API and file layout); "
                      "the one in ${HNSWLIB_INCLUDE_DIR} is ${HNSWLIB_VERSION}")
endif()
message(STATUS "hnswlib: ${HNSWLIB_VERSION}")
add_library(hnswlib INTERFACE IMPORTED)
target_include_directories(hnswlib SYSTEM INTERFACE ${HNSWLIB_INCLUDE_DIR})

find_library(CLD2_LIBRARY cld2 REQUIRED)
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
add_library(cld2 UNKNOWN IMPORTED)
set_target_properties(cld2 PROPERTIES IMPORTED_LOCATION ${CLD2_LIBRARY}
                                      INTERFACE_INCLUDE_DIRECTORIES ${CLD2_INCLUDE_DIR})

if(GLIMMERDECK_BUILD_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  # Qt Test defines each test's source and build folders for QFINDTESTDATA, which no test uses. For a
  # file compiled with a precompiled header ccache hashes the -D macros themselves, so these absolute
  # paths would keep every test file of a fresh clone out of the cache.
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
  find_package(GTest REQUIRED)
endif()
if(GLIMMERDECK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# --- llama.cpp / ggml / mtmd ---
# tools/install-deps builds the pinned commit (cmake/llama-cpp.commit) once with the options of
# cmake/llama-cpp-options.cmake and installs it as a CMake package in a folder named after both, so no
# build tree compiles it again and the test and release trees link the same optimised libraries.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/llama-cpp.commit GLIMMERDECK_LLAMA_COMMIT LIMIT_COUNT 1)
if(NOT GLIMMERDECK_LLAMA_COMMIT MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "cmake/llama-cpp.commit must hold one commit hash")
endif()
file(SHA256 ${CMAKE_CURRENT_LIST_DIR}/llama-cpp-options.cmake _llama_options_hash)
string(SUBSTRING "${_llama_options_hash}" 0 16 _llama_options_hash)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/llama-cpp.commit ${CMAKE_CURRENT_LIST_DIR}/llama-cpp-options.cmake)
# The folder tools/install-deps fills (its deps_cache_dir).
if(DEFINED ENV{GLIMMERDECK_DEPS_CACHE} AND NOT "$ENV{GLIMMERDECK_DEPS_CACHE}" STREQUAL "")
  set(GLIMMERDECK_DEPS_CACHE_DIR "$ENV{GLIMMERDECK_DEPS_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(GLIMMERDECK_DEPS_CACHE_DIR "$ENV{XDG_CACHE_HOME}/glimmerdeck-deps")
else()
  set(GLIMMERDECK_DEPS_CACHE_DIR "$ENV{HOME}/.cache/glimmerdeck-deps")
endif()
# Not a cache variable: a changed pin or options file must lead the next configure to the new package.
set(GLIMMERDECK_LLAMA_DIR "${GLIMMERDECK_DEPS_CACHE_DIR}/llama.cpp-${GLIMMERDECK_LLAMA_COMMIT}-${_llama_options_hash}")
if(NOT EXISTS "${GLIMMERDECK_LLAMA_DIR}/.glimmerdeck-complete")
  message(FATAL_ERROR "llama.cpp not found in ${GLIMMERDECK_LLAMA_DIR}: run tools/install-deps")
endif()
find_package(llama CONFIG REQUIRED PATHS "${GLIMMERDECK_LLAMA_DIR}" NO_DEFAULT_PATH)
# mtmd has no package file of its own; it uses the hashing helper that tools/install-deps copies beside it.
find_library(GLIMMERDECK_MTMD_LIBRARY mtmd PATHS "${GLIMMERDECK_LLAMA_DIR}/lib" NO_DEFAULT_PATH NO_CACHE REQUIRED)
find_library(GLIMMERDECK_LLAMA_HASH_LIBRARY vendor-hash PATHS "${GLIMMERDECK_LLAMA_DIR}/lib" NO_DEFAULT_PATH NO_CACHE REQUIRED)
add_library(mtmd STATIC IMPORTED)
set_target_properties(mtmd PROPERTIES IMPORTED_LOCATION "${GLIMMERDECK_MTMD_LIBRARY}"
                                      IMPORTED_LINK_INTERFACE_LANGUAGES CXX
                                      INTERFACE_INCLUDE_DIRECTORIES "${GLIMMERDECK_LLAMA_DIR}/include"
                                      INTERFACE_LINK_LIBRARIES "llama;${GLIMMERDECK_LLAMA_HASH_LIBRARY}")
