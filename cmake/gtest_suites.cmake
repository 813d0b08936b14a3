# kx_add_gtest_suites(<program> LABEL <label> [COST <cost>] [EACH_TEST])
# Registers a GoogleTest program with CTest as one test per test suite (the program run with
# --gtest_filter=<suite>.*), listed from the built program when CTest runs, so that a new test or
# suite needs no new configure step. A test per test function would start the program once per
# function: under the sanitizers a start-up (registering the globals of a large program, the leak
# check at exit) costs about 0.2 s, which for two thousand functions was half of the test run on two
# cores. The suites of one program are independent processes and run side by side. EACH_TEST makes
# a test per test function instead, for programs whose tests run for seconds each.
function(kx_add_gtest_suites program)
  cmake_parse_arguments(ARG "EACH_TEST" "LABEL;COST" "" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
       "set(kx_suites_program [==[$<TARGET_FILE:${program}>]==])
set(kx_suites_name ${program})
set(kx_suites_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(kx_suites_label ${ARG_LABEL})
set(kx_suites_cost ${ARG_COST})
set(kx_suites_each_test ${ARG_EACH_TEST})
include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_suites_list.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
