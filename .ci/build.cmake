# CMake settings of CI's clean build (scripts/build.sh with CMAKE_ARGS="-C .ci/build.cmake"):
# line tables only as debug info, which backtraces need, for less compile and
# link time than full debug info; and unity builds (sixteen sources of a target
# compiled as one), which read each header once per batch instead of once per
# source. Sources of one target therefore keep their file-local names distinct.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
set(CMAKE_UNITY_BUILD ON CACHE BOOL "")
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16 CACHE STRING "")
