# Run by CTest (through the include file kx_add_gtest_suites writes) each time it reads the tests:
# lists the program's test suites and adds a test for each. The variables kx_suites_* name the
# program, its folder, its label and its cost.
if(NOT EXISTS "${kx_suites_program}")
  # Not built: a test that fails and says so, rather than no tests at all.
  add_test(${kx_suites_name}_NOT_BUILT ${kx_suites_name}_NOT_BUILT)
  return()
endif()
# The listing is kept beside the program and made again when the program is newer.
set(saved_listing "${kx_suites_directory}/${kx_suites_name}_suites.txt")
if(EXISTS "${saved_listing}" AND "${saved_listing}" IS_NEWER_THAN "${kx_suites_program}")
  file(READ "${saved_listing}" listing)
else()
  execute_process(COMMAND "${kx_suites_program}" --gtest_list_tests WORKING_DIRECTORY "${kx_suites_directory}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${kx_suites_program} --gtest_list_tests failed (${result}):\n${listing}${errors}")
  endif()
  file(WRITE "${saved_listing}" "${listing}")
endif()
# A suite's line starts in the first column with its name and a dot ("Suite.", "Prefix/Suite.",
# "Suite/0.  # TypeParam = ..."); its tests' lines are indented. Other lines (gtest_main's greeting)
# have no name ending in a dot.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
# A test per suite, or with kx_suites_each_test a test per test function ("Suite.Test").
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
    set(suite ${CMAKE_MATCH_1})
    if(kx_suites_each_test)
      continue()
    endif()
    set(name ${suite})
    set(filter ${suite}.*)
  elseif(kx_suites_each_test AND suite AND line MATCHES "^  ([A-Za-z0-9_/]+)( |$)")
    set(name ${suite}.${CMAKE_MATCH_1})
    set(filter ${name})
  else()
    continue()
  endif()
  add_test(${name} "${kx_suites_program}" --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY "${kx_suites_directory}" LABELS ${kx_suites_label}
                                          COST ${kx_suites_cost})
  # A suite or test whose name says it is disabled does not run: CTest says so.
  if(name MATCHES "(^|[./])DISABLED_")
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
  endif()
endforeach()
