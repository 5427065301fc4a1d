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
  set(_props LABELS "${_labels}" TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${_env}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_props})
endfunction()
