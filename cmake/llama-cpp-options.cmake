# How tools/install-deps builds llama.cpp (with ggml and mtmd) into the dependency cache, as an initial
# cache for `cmake -C`. The installed package's folder is named after this file's hash, so a change here
# builds a new package beside the old one and every build tree picks it up on its next configure.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(CMAKE_POSITION_INDEPENDENT_CODE ON CACHE BOOL "") # linked into the project's position-independent code
set(CMAKE_C_FLAGS "-w" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-w" CACHE STRING "")
set(BUILD_SHARED_LIBS OFF CACHE BOOL "")
set(GGML_STATIC OFF CACHE BOOL "")
set(GGML_NATIVE OFF CACHE BOOL "")          # portable: x86-64-v3 kernels (AVX2/FMA/F16C), not -march=native
set(GGML_CCACHE OFF CACHE BOOL "")          # tools/install-deps sets the compiler launcher itself
set(GGML_OPENMP OFF CACHE BOOL "")          # ggml's own thread pool; OpenMP would fight the app's workers
set(GGML_BACKEND_DL OFF CACHE BOOL "")
set(GGML_ALL_WARNINGS OFF CACHE BOOL "")
set(LLAMA_ALL_WARNINGS OFF CACHE BOOL "")
set(LLAMA_BUILD_COMMON OFF CACHE BOOL "")
set(LLAMA_BUILD_TESTS OFF CACHE BOOL "")
set(LLAMA_BUILD_TOOLS OFF CACHE BOOL "")
set(LLAMA_BUILD_EXAMPLES OFF CACHE BOOL "")
set(LLAMA_BUILD_SERVER OFF CACHE BOOL "")
set(LLAMA_BUILD_APP OFF CACHE BOOL "")
set(LLAMA_BUILD_UI OFF CACHE BOOL "")
set(LLAMA_BUILD_MTMD ON CACHE BOOL "")      # the multimodal library alone, without the rest of tools/
set(LLAMA_CURL OFF CACHE BOOL "")
set(LLAMA_OPENSSL OFF CACHE BOOL "")
set(LLAMA_SUBPROCESS OFF CACHE BOOL "")
set(MTMD_VIDEO OFF CACHE BOOL "")
