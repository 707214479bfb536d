# CMake settings of CI's clean build (scripts/build.sh with CMAKE_ARGS="-C .ci/build.cmake"):
# line tables only as debug info, which backtraces need, for less compile and
# link time than full debug info.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
