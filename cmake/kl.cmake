# kl_library(NAME SOURCES... [DEPS ...]) : a static library whose public headers sit beside its sources.
function(kl_library name)
  cmake_parse_arguments(KL "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT KL_SOURCES)
    # A folder whose code is all in headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${KL_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${KL_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${KL_DEPS} PRIVATE ${KL_PRIVATE_DEPS})
endfunction()

# kl_test(NAME SOURCES... DEPS ... [LABELS ...]) : a GoogleTest executable registered with CTest.
function(kl_test name)
  cmake_parse_arguments(KL "" "" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT KL_SOURCES)
    return()
  endif()
  add_executable(${name} ${KL_SOURCES})
  target_link_libraries(${name} PRIVATE ${KL_DEPS} kl_testsupport kl_testmain GTest::gtest)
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
