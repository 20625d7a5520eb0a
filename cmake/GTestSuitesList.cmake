# Run by CTest when it starts (see GTestSuites.cmake): lists the test suites of one Google Test
# program and adds a test for each. The variables qm_suites_* come from the including file.
if(NOT EXISTS "${qm_suites_program}")
  # A program that was not built fails as one test instead of vanishing from the run.
  add_test("${qm_suites_prefix}${qm_suites_target}_NOT_BUILT" "${qm_suites_target}_NOT_BUILT")
  return()
endif()

execute_process(COMMAND "${qm_suites_program}" --gtest_list_tests
                WORKING_DIRECTORY "${qm_suites_working_directory}"
                TIMEOUT 120
                RESULT_VARIABLE qm_suites_result
                OUTPUT_VARIABLE qm_suites_output
                ERROR_VARIABLE qm_suites_errors)
if(NOT qm_suites_result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${qm_suites_program} failed (${qm_suites_result}):\n"
                      "${qm_suites_output}\n${qm_suites_errors}")
endif()

# Suite lines end with a full stop ("Suite.", "Instance/Suite.", "Suite/0.  # TypeParam = ...");
# test lines are indented; anything else (gtest_main's greeting) is skipped.
string(REPLACE ";" "," qm_suites_output "${qm_suites_output}")
string(REPLACE "\n" ";" qm_suites_lines "${qm_suites_output}")
set(qm_suites_count 0)
foreach(qm_suites_line IN LISTS qm_suites_lines)
  if(qm_suites_line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(qm_suites_name "${CMAKE_MATCH_1}")
    set(qm_suites_test "${qm_suites_prefix}${qm_suites_name}")
    add_test("${qm_suites_test}" "${qm_suites_program}" "--gtest_filter=${qm_suites_name}.*")
    set_tests_properties("${qm_suites_test}" PROPERTIES
                         TIMEOUT "${qm_suites_timeout}"
                         WORKING_DIRECTORY "${qm_suites_working_directory}"
                         ENVIRONMENT "${qm_suites_environment}")
    math(EXPR qm_suites_count "${qm_suites_count} + 1")
  endif()
endforeach()
if(qm_suites_count EQUAL 0)
  message(FATAL_ERROR "${qm_suites_program} lists no test suites:\n${qm_suites_output}")
endif()
