# tolva_add_library(<name> SOURCES ... [DEPS ...])
# A static library of one engine area. Headers are included as "<area>/<file>.h"
# relative to engine/, so every area shares that one include root.
function(tolva_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# tolva_add_test(<name> LABEL <label> SOURCES ... [DEPS ...] [ENV ...])
# One GoogleTest executable; each test case becomes its own ctest test (and so runs
# in its own process, which keeps process-wide singletons apart between cases).
function(tolva_add_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;DEPS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(_labels ${A_LABEL} ${A_LABELS})
  set(_env ${TOLVA_SANITIZER_ENV} ${A_ENV})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT})
  # Labels and environment are lists, which do not survive gtest_discover_tests'
  # PROPERTIES; a script run after the discovered tests are defined sets them.
  set(_props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${_props_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS [==[${_labels}]==]\n"
    "    ENVIRONMENT [==[${_env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_props_file})
endfunction()
