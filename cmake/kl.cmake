# Build helpers shared by every folder.
#
# Headers are included by their path from the repository root
# ("platform/foundation/Object.h"), yet a target must see only the libraries it
# links. So no target gets the repository root as an include directory: each
# library gets an include root of its own under build/include/<target>/, holding
# links to its public headers at their rooted paths, and hands it on to whoever
# links it. Headers listed as PRIVATE_HEADERS go into a second root that only the
# library itself and its test suites see.

set(KL_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# Files of the current folder matching the globs, descending into subfolders
# except those that hold a library or suite of their own (a CMakeLists.txt).
function(_kl_glob out)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(sub ${list_file} DIRECTORY)
    list(FILTER found EXCLUDE REGEX "^${sub}/")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Links each header (relative to the current folder) under <root>/<rooted path>.
function(_kl_link_headers root)
  file(RELATIVE_PATH rel_dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(header IN LISTS ARGN)
    set(link ${root}/${rel_dir}/${header})
    get_filename_component(link_dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
  endforeach()
endfunction()

# Makes the public and private include roots of a target from the headers of the
# current folder; returns their paths.
function(_kl_include_roots name private_headers out_public out_private)
  _kl_glob(headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(public ${headers})
  if(private_headers)
    list(REMOVE_ITEM public ${private_headers})
  endif()
  set(pub_root ${KL_INCLUDE_ROOT}/${name})
  set(priv_root ${KL_INCLUDE_ROOT}/${name}-private)
  # Rebuilt at each configure, so a removed or renamed header leaves no stale link.
  file(REMOVE_RECURSE ${pub_root} ${priv_root})
  file(MAKE_DIRECTORY ${pub_root} ${priv_root})
  _kl_link_headers(${pub_root} ${public})
  _kl_link_headers(${priv_root} ${private_headers})
  set(${out_public} ${pub_root} PARENT_SCOPE)
  set(${out_private} ${priv_root} PARENT_SCOPE)
endfunction()

# kl_library(NAME [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...] [PRIVATE_HEADERS ...])
# A static library of the current folder. SOURCES default to every .cpp below it
# (subfolders with a CMakeLists.txt of their own excluded). PRIVATE_HEADERS are
# paths relative to the folder.
function(kl_library name)
  cmake_parse_arguments(KL "" "" "SOURCES;DEPS;PRIVATE_DEPS;PRIVATE_HEADERS" ${ARGN})
  if(NOT KL_SOURCES)
    _kl_glob(KL_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  _kl_include_roots(${name} "${KL_PRIVATE_HEADERS}" pub_root priv_root)
  if(NOT KL_SOURCES)
    # A folder whose code is all in headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${pub_root})
    target_link_libraries(${name} INTERFACE ${KL_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${KL_SOURCES})
  target_include_directories(${name} PUBLIC ${pub_root} PRIVATE ${priv_root})
  target_link_libraries(${name} PUBLIC ${KL_DEPS} PRIVATE ${KL_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES KL_PRIVATE_INCLUDE ${priv_root})
endfunction()

# kl_executable(NAME SOURCES ... DEPS ...) : a program of the current folder.
function(kl_executable name)
  cmake_parse_arguments(KL "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${KL_SOURCES})
  target_link_libraries(${name} PRIVATE ${KL_DEPS})
  _kl_see_private_headers(${name} ${KL_DEPS})
endfunction()

# Lets a target of a library's own folder or of its suites see the library's private headers.
function(_kl_see_private_headers target)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep})
      get_target_property(type ${dep} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(priv ${dep} KL_PRIVATE_INCLUDE)
        if(priv)
          target_include_directories(${target} PRIVATE ${priv})
        endif()
      endif()
    endif()
  endforeach()
endfunction()

# kl_test(NAME SOURCES... DEPS ... [ENV ...]) : a GoogleTest executable registered with CTest.
# The suite sees the headers of its own folder, and the private headers of the
# libraries it names in DEPS.
function(kl_test name)
  cmake_parse_arguments(KL "" "" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT KL_SOURCES)
    return()
  endif()
  add_executable(${name} ${KL_SOURCES})
  target_link_libraries(${name} PRIVATE ${KL_DEPS} kl_testkit kl_testmain GTest::gtest)
  # Every suite includes GoogleTest, the largest header it reads: precompiled
  # once for all of them.
  if(NOT TARGET kl_test_pch)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kl_test_pch.cpp CONTENT "")
    add_library(kl_test_pch OBJECT ${CMAKE_BINARY_DIR}/kl_test_pch.cpp)
    target_link_libraries(kl_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(kl_test_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_precompile_headers(${name} REUSE_FROM kl_test_pch)
  _kl_include_roots(${name} "" suite_root unused)
  target_include_directories(${name} PRIVATE ${suite_root})
  _kl_see_private_headers(${name} ${KL_DEPS})
  # Suites read the bundle (KL_BUNDLE below); build it first.
  if(TARGET bundle)
    add_dependencies(${name} bundle)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
  # The environment is set once the tests are known: gtest_discover_tests would
  # split a list-valued ENVIRONMENT into separate arguments and keep only the first.
  set(env "KL_TEST_DATA=${KL_TEST_DATA_DIR}" "KL_BUNDLE=${KL_BUNDLE_DIR}" ${KL_ENV})
  set(env_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake")
  file(WRITE "${env_file}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${env}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_file}")
endfunction()
