# Registers a Google Test program with CTest as one test per test suite, each running the suite's
# tests in one process (--gtest_filter=<Suite>.*). The suites are listed when CTest starts, from
# the built program, so new tests need no reconfiguration. One process per suite instead of one
# per test saves the start-up of the program, its libraries and the OpenCL runtime, which under
# the sanitizers costs about a second each time.
#
#   qm_add_test_suites(<target> [PREFIX <text>] [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value>...])
set(QM_GTEST_SUITES_LISTER "${CMAKE_CURRENT_LIST_DIR}/GTestSuitesList.cmake")

function(qm_add_test_suites target)
  cmake_parse_arguments(arg "" "PREFIX;TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 1200)
  endif()
  string(MAKE_C_IDENTIFIER "${target}_${arg_PREFIX}" stem)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${stem}suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(qm_suites_program \"$<TARGET_FILE:${target}>\")
set(qm_suites_target \"${target}\")
set(qm_suites_prefix \"${arg_PREFIX}\")
set(qm_suites_timeout \"${arg_TIMEOUT}\")
set(qm_suites_environment \"${arg_ENVIRONMENT}\")
set(qm_suites_working_directory \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${QM_GTEST_SUITES_LISTER}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
