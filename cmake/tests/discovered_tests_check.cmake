# Checks quor_discover_tests (cmake -P):
#   -DMODE=fixture -DFIXTURE=program -DWORK_DIR=dir -DCTEST=ctest
#       discovers the tests of the harness's fixture program into a CTest directory of its own,
#       and checks the tests' commands, labels and results as CTest sees them;
#   -DMODE=build -DBUILD_DIR=dir -DCTEST=ctest -DNAMES=name|name...
#       checks that the build's CTest lists each of NAMES as a test of its own, labelled unit.
cmake_minimum_required(VERSION 3.25)

function(fail message)
  message(FATAL_ERROR "discovered_tests_check: ${message}")
endfunction()

# The tests that `ctest -N` finds in `directory` (its json form), as TESTS_JSON and TEST_COUNT.
function(read_tests directory)
  execute_process(COMMAND "${CTEST}" --show-only=json-v1
                  WORKING_DIRECTORY "${directory}"
                  OUTPUT_VARIABLE json RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("ctest --show-only in ${directory} failed (${status})")
  endif()
  string(JSON tests GET "${json}" tests)
  string(JSON count LENGTH "${tests}")
  set(TESTS_JSON "${tests}" PARENT_SCOPE)
  set(TEST_COUNT ${count} PARENT_SCOPE)
endfunction()

# The test named `name` among TESTS_JSON: its command's last two arguments and its labels.
function(find_test name)
  set(found FALSE)
  math(EXPR last "${TEST_COUNT} - 1")
  foreach(i RANGE ${last})
    string(JSON test_name GET "${TESTS_JSON}" ${i} name)
    if(test_name STREQUAL name)
      set(found TRUE)
      string(JSON command GET "${TESTS_JSON}" ${i} command)
      string(JSON length LENGTH "${command}")
      math(EXPR option_at "${length} - 2")
      math(EXPR name_at "${length} - 1")
      string(JSON option GET "${command}" ${option_at})
      string(JSON exact GET "${command}" ${name_at})
      set(labels "")
      string(JSON property_count LENGTH "${TESTS_JSON}" ${i} properties)
      math(EXPR last_property "${property_count} - 1")
      foreach(p RANGE ${last_property})
        string(JSON property GET "${TESTS_JSON}" ${i} properties ${p} name)
        if(property STREQUAL "LABELS")
          string(JSON values GET "${TESTS_JSON}" ${i} properties ${p} value)
          string(JSON value_count LENGTH "${values}")
          math(EXPR last_value "${value_count} - 1")
          foreach(v RANGE ${last_value})
            string(JSON value GET "${values}" ${v})
            list(APPEND labels "${value}")
          endforeach()
        endif()
      endforeach()
    endif()
  endforeach()
  if(NOT found)
    fail("no test named ${name}")
  endif()
  set(TEST_ARGS "${option};${exact}" PARENT_SCOPE)
  set(TEST_LABELS "${labels}" PARENT_SCOPE)
endfunction()

# Each of `names` is a test running `--exact NAME` whose labels are `labels`.
function(expect_tests names labels)
  foreach(name IN LISTS names)
    find_test("${name}")
    if(NOT TEST_ARGS STREQUAL "--exact;${name}")
      fail("${name} runs with the arguments [${TEST_ARGS}], not [--exact;${name}]")
    endif()
    # CTest keeps labels sorted.
    set(expected_labels "${labels}")
    list(SORT expected_labels)
    list(SORT TEST_LABELS)
    if(NOT TEST_LABELS STREQUAL expected_labels)
      fail("${name} has the labels [${TEST_LABELS}], not [${labels}]")
    endif()
  endforeach()
endfunction()

if(MODE STREQUAL "build")
  string(REPLACE "|" ";" NAMES "${NAMES}")
  read_tests("${BUILD_DIR}")
  expect_tests("${NAMES}" "unit")
  message(STATUS "the build's CTest has a test for each of ${NAMES}")
elseif(MODE STREQUAL "fixture")
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DTEST_EXECUTABLE=${FIXTURE}" "-DTEST_FILE=${WORK_DIR}/tests.cmake"
            -P "${CMAKE_CURRENT_LIST_DIR}/../QuorDiscoverTestsList.cmake"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("discovering the fixture's tests failed")
  endif()
  file(WRITE "${WORK_DIR}/CTestTestfile.cmake" "include(tests.cmake)\n")
  read_tests("${WORK_DIR}")

  # Every test of the plain list is a test of its own.
  execute_process(COMMAND "${FIXTURE}" --list OUTPUT_VARIABLE list)
  string(REGEX MATCHALL "[^\n]+: test\n" lines "${list}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ": test\n$" "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  if(names STREQUAL "")
    fail("the fixture lists no test")
  endif()
  list(REMOVE_ITEM names fixture::ignored fixture::ignored_with_reason)
  expect_tests("${names}" "unit")
  expect_tests("fixture::ignored;fixture::ignored_with_reason" "unit;ignored")

  # As CTest runs them: a passing test passes, an ignored one is skipped with its reason, a
  # failing one fails.
  execute_process(COMMAND "${CTEST}" --verbose -R "^fixture::(passes|ignored_with_reason)$"
                  WORKING_DIRECTORY "${WORK_DIR}"
                  OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out MATCHES "fixture::passes [.]+ +Passed"
     OR NOT out MATCHES "fixture::ignored_with_reason [.]+[*]+Skipped"
     OR NOT out MATCHES "test fixture::ignored_with_reason [.][.][.] ignored, needs a tile array")
    fail("a passing and an ignored test under CTest (status ${status}):\n${out}")
  endif()
  execute_process(COMMAND "${CTEST}" -R "^fixture::error_value_fails$"
                  WORKING_DIRECTORY "${WORK_DIR}"
                  OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(status EQUAL 0 OR NOT out MATCHES "fixture::error_value_fails [.]+[*]+Failed")
    fail("a failing test under CTest (status ${status}):\n${out}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  message(STATUS "the fixture's tests are CTest tests with their kinds and ignore states")
else()
  fail("unknown MODE: ${MODE}")
endif()
