# Checks quor_discover_tests (cmake -P):
#   -DMODE=fixture -DFIXTURE=program -DWORK_DIR=dir -DCTEST=ctest
#       discovers the tests of the harness's fixture program into a CTest directory of its own,
#       and checks the tests' commands, labels and results as CTest sees them;
#   -DMODE=forms -DFIXTURE=program -DWORK_DIR=dir -DCTEST=ctest
#       the same for the program of tests on fixtures, a table's rows and a list's types: each row
#       and each type a CTest test of its own, which passes or fails alone;
#   -DMODE=build -DBUILD_DIR=dir -DCTEST=ctest -DNAMES=name|name...
#       checks that the build's CTest lists each of NAMES as a test of its own, labelled unit;
#   -DMODE=options -DPROJECT=dir -DWORK_DIR=dir -DCTEST=ctest -DSCHEMA=xsd -DPREFIX=dir
#                  [-DGENERATOR=name -DCXX=compiler -DCXX_FLAGS=flags -DLINKER_FLAGS=flags]
#       builds the project in `dir` (cmake/tests/discovery) against the package installed in
#       PREFIX, and checks what each of the function's options does in CTest.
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

# The index of the test named `name` among TESTS_JSON, as TEST_INDEX.
function(find_test name)
  math(EXPR last "${TEST_COUNT} - 1")
  foreach(i RANGE ${last})
    string(JSON test_name GET "${TESTS_JSON}" ${i} name)
    if(test_name STREQUAL name)
      set(TEST_INDEX ${i} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  fail("no test named ${name}")
endfunction()

# The test's command (a list), as TEST_COMMAND.
function(read_command name)
  find_test("${name}")
  string(JSON command GET "${TESTS_JSON}" ${TEST_INDEX} command)
  string(JSON length LENGTH "${command}")
  math(EXPR last "${length} - 1")
  set(items "")
  foreach(i RANGE ${last})
    string(JSON item GET "${command}" ${i})
    list(APPEND items "${item}")
  endforeach()
  set(TEST_COMMAND "${items}" PARENT_SCOPE)
endfunction()

# The test's property `property` as PROPERTY_VALUE (a list for a list), and whether it has it as
# PROPERTY_FOUND.
function(read_property name property)
  find_test("${name}")
  set(found FALSE)
  set(value "")
  string(JSON properties ERROR_VARIABLE missing GET "${TESTS_JSON}" ${TEST_INDEX} properties)
  if(NOT missing)
    string(JSON count LENGTH "${properties}")
    math(EXPR last "${count} - 1")
    foreach(p RANGE ${last})
      string(JSON property_name GET "${properties}" ${p} name)
      if(property_name STREQUAL property)
        set(found TRUE)
        string(JSON type TYPE "${properties}" ${p} value)
        if(type STREQUAL "ARRAY")
          string(JSON values GET "${properties}" ${p} value)
          string(JSON value_count LENGTH "${values}")
          math(EXPR last_value "${value_count} - 1")
          foreach(v RANGE ${last_value})
            string(JSON item GET "${values}" ${v})
            list(APPEND value "${item}")
          endforeach()
        else()
          string(JSON value GET "${properties}" ${p} value)
        endif()
      endif()
    endforeach()
  endif()
  set(PROPERTY_FOUND ${found} PARENT_SCOPE)
  set(PROPERTY_VALUE "${value}" PARENT_SCOPE)
endfunction()

# The test's command's last two arguments and its labels, as TEST_ARGS and TEST_LABELS.
function(read_exact_test name)
  read_command("${name}")
  list(SUBLIST TEST_COMMAND 1 -1 arguments)
  list(LENGTH arguments length)
  math(EXPR from "${length} - 2")
  list(SUBLIST arguments ${from} 2 arguments)
  read_property("${name}" LABELS)
  set(TEST_ARGS "${arguments}" PARENT_SCOPE)
  set(TEST_LABELS "${PROPERTY_VALUE}" PARENT_SCOPE)
endfunction()

# Each of `names` is a test running `--exact NAME` whose labels are `labels`.
function(expect_tests names labels)
  foreach(name IN LISTS names)
    read_exact_test("${name}")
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

# The tests that FIXTURE lists, discovered into a CTest directory WORK_DIR of their own, as
# LISTED_NAMES; TESTS_JSON and TEST_COUNT as read_tests sets them.
function(discover_fixture)
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DTEST_EXECUTABLE=${FIXTURE}" "-DTEST_FILE=${WORK_DIR}/tests.cmake"
            -P "${CMAKE_CURRENT_LIST_DIR}/../QuorDiscoverTestsList.cmake"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("discovering the tests of ${FIXTURE} failed")
  endif()
  file(WRITE "${WORK_DIR}/CTestTestfile.cmake" "include(tests.cmake)\n")
  read_tests("${WORK_DIR}")
  execute_process(COMMAND "${FIXTURE}" --list OUTPUT_VARIABLE list)
  string(REGEX MATCHALL "[^\n]+: test\n" lines "${list}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ": test\n$" "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  if(names STREQUAL "")
    fail("${FIXTURE} lists no test")
  endif()
  set(TESTS_JSON "${TESTS_JSON}" PARENT_SCOPE)
  set(TEST_COUNT ${TEST_COUNT} PARENT_SCOPE)
  set(LISTED_NAMES "${names}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "build")
  string(REPLACE "|" ";" NAMES "${NAMES}")
  read_tests("${BUILD_DIR}")
  expect_tests("${NAMES}" "unit")
  message(STATUS "the build's CTest has a test for each of ${NAMES}")
elseif(MODE STREQUAL "fixture")
  discover_fixture()
  # Every test of the plain list is a test of its own.
  set(names "${LISTED_NAMES}")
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

  # A test that skips itself when it runs is skipped under CTest too, unless a check of it failed
  # first; the fixture program runs its checks registry with QUOR_FIXTURE_REGISTRY=checks, which
  # the tests CTest runs inherit.
  set(ENV{QUOR_FIXTURE_REGISTRY} checks)
  set(checks_dir "${WORK_DIR}/checks")
  file(MAKE_DIRECTORY "${checks_dir}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DTEST_EXECUTABLE=${FIXTURE}" "-DTEST_FILE=${checks_dir}/tests.cmake"
            -P "${CMAKE_CURRENT_LIST_DIR}/../QuorDiscoverTestsList.cmake"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("discovering the checks registry's tests failed")
  endif()
  file(WRITE "${checks_dir}/CTestTestfile.cmake" "include(tests.cmake)\n")
  read_tests("${checks_dir}")
  expect_tests("checks::skips_with_a_reason;checks::every_check_holds" "unit")
  execute_process(COMMAND "${CTEST}" --verbose
                          -R "^checks::(every_check_holds|skips_with_a_reason|must_fail_but_skips)$"
                  WORKING_DIRECTORY "${checks_dir}"
                  OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out MATCHES "checks::every_check_holds [.]+ +Passed"
     OR NOT out MATCHES "checks::skips_with_a_reason [.]+[*]+Skipped"
     OR NOT out MATCHES "checks::must_fail_but_skips [.]+[*]+Skipped"
     OR NOT out MATCHES "test checks::skips_with_a_reason [.][.][.] ignored, no tile array on this")
    fail("a passing test and tests that skip themselves under CTest (status ${status}):\n${out}")
  endif()
  execute_process(COMMAND "${CTEST}" -R "^checks::skips_after_a_failed_check$"
                  WORKING_DIRECTORY "${checks_dir}"
                  OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(status EQUAL 0 OR NOT out MATCHES "checks::skips_after_a_failed_check [.]+[*]+Failed")
    fail("a test that skips itself after a failed check under CTest (status ${status}):\n${out}")
  endif()
  unset(ENV{QUOR_FIXTURE_REGISTRY})
  file(REMOVE_RECURSE "${WORK_DIR}")
  message(STATUS "the fixture's tests are CTest tests with their kinds and ignore states, and a "
                 "test that skips itself is skipped")
elseif(MODE STREQUAL "forms")
  discover_fixture()
  list(LENGTH LISTED_NAMES listed_count)
  if(NOT TEST_COUNT EQUAL listed_count)
    fail("CTest has ${TEST_COUNT} tests of the ${listed_count} that ${FIXTURE} lists")
  endif()
  expect_tests("${LISTED_NAMES}" "unit")

  # A row, a type and a test on a fixture run alone under CTest: passing ones pass, failing ones
  # fail, each alone.
  execute_process(
    COMMAND "${CTEST}" -R "^(tables::counts_tiles::two_by_two|typed::copies::int_pair|fixtures::steps_in_order)$"
    WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out MATCHES "100% tests passed, 0 tests failed out of 3")
    fail("a passing row, type and test on a fixture under CTest (status ${status}):\n${out}")
  endif()
  execute_process(
    COMMAND "${CTEST}" -R "^(tables::counts_tiles::.*|typed::holds_a_thousand::.*)$"
    WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(status EQUAL 0 OR NOT out MATCHES "71% tests passed, 2 tests failed out of 7"
     OR NOT out MATCHES "tables::counts_tiles::wrong [(]Failed[)]"
     OR NOT out MATCHES "typed::holds_a_thousand::signed_char [(]Failed[)]")
    fail("a table's rows and a list's types under CTest (status ${status}):\n${out}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  message(STATUS "each row and each type is a CTest test of its own")
elseif(MODE STREQUAL "options")
  set(build "${WORK_DIR}/build")
  file(REMOVE_RECURSE "${WORK_DIR}")
  set(configure "${CMAKE_COMMAND}" -S "${PROJECT}" -B "${build}" "-DCMAKE_PREFIX_PATH=${PREFIX}")
  if(GENERATOR)
    list(APPEND configure -G "${GENERATOR}")
  endif()
  if(CXX)
    list(APPEND configure "-DCMAKE_CXX_COMPILER=${CXX}")
  endif()
  list(APPEND configure "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")

  # Two calls that would name their tests alike are refused when the project is configured.
  execute_process(COMMAND ${configure} -DQUOR_CHECK_SAME_NAMES=ON
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(status EQUAL 0 OR NOT flat MATCHES "already discovered as one/<name>")
    fail("a second call naming its tests alike was not refused (status ${status}):\n${out}")
  endif()
  file(REMOVE_RECURSE "${build}")

  execute_process(COMMAND ${configure} OUTPUT_VARIABLE out ERROR_VARIABLE out
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("configuring ${PROJECT} failed:\n${out}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("building ${PROJECT} (two discovery calls on one target) failed:\n${out}")
  endif()
  # PRE_TEST: nothing listed by the build; CTest lists the tests when it reads them.
  if(EXISTS "${build}/fixture_quor_tests_1.cmake")
    fail("the tests of the PRE_TEST call were listed by the build")
  endif()
  read_tests("${build}")

  set(one_names one/tests::ignored one/tests::passes one/tests::passes_too)
  foreach(name IN LISTS one_names)
    string(REPLACE "one/" "" exact "${name}")
    read_command("${name}")
    list(SUBLIST TEST_COMMAND 1 -1 arguments)
    if(NOT arguments STREQUAL "--exact;${exact};--test-threads;1")
      fail("${name} runs with [${arguments}], not [--exact;${exact};--test-threads;1]")
    endif()
    set(labels mine unit)
    if(name MATCHES "ignored")
      list(APPEND labels ignored)
    endif()
    list(SORT labels)
    string(REPLACE "/" "_" file_name "${name}")
    foreach(expected IN ITEMS
            "TIMEOUT=42.0" "PROCESSORS=2" "WORKING_DIRECTORY=${build}/work" "LABELS=${labels}"
            "ENVIRONMENT=QUOR_DISCOVERY_CHECK=1;XML_OUTPUT_FILE=${build}/junit/${file_name}.xml")
      string(FIND "${expected}" "=" at)
      string(SUBSTRING "${expected}" 0 ${at} property)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${expected}" ${at} -1 value)
      read_property("${name}" ${property})
      if(property STREQUAL "LABELS")
        list(SORT PROPERTY_VALUE)
      endif()
      if(NOT PROPERTY_VALUE STREQUAL value)
        fail("${name} has ${property} [${PROPERTY_VALUE}], not [${value}]")
      endif()
    endforeach()
  endforeach()
  foreach(name IN ITEMS tests::passes_before_testing tests::passes_too_before_testing
                        tests::ignored_before_testing)
    string(REPLACE "_before_testing" "" exact "${name}")
    read_command("${name}")
    list(SUBLIST TEST_COMMAND 1 -1 arguments)
    read_property("${name}" PROCESSORS)
    if(NOT arguments STREQUAL "--exact;${exact}" OR PROPERTY_FOUND)
      fail("${name} runs with [${arguments}], not [--exact;${exact}], or has the first call's "
           "properties")
    endif()
  endforeach()

  # Tests run at once each write a junit document of their own, which validates.
  execute_process(COMMAND "${CTEST}" -j2 -R "^one/" WORKING_DIRECTORY "${build}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("the first call's tests failed under CTest:\n${out}")
  endif()
  file(GLOB reports "${build}/junit/*")
  list(LENGTH reports count)
  if(NOT count EQUAL 3)
    fail("3 tests ran with XML_OUTPUT_DIR, and left ${count} files: ${reports}")
  endif()
  find_program(XMLLINT xmllint REQUIRED)
  foreach(name IN LISTS one_names)
    string(REPLACE "/" "_" file_name "${name}")
    set(report "${build}/junit/${file_name}.xml")
    if(NOT EXISTS "${report}")
      fail("${name} left no junit file ${report}")
    endif()
    execute_process(COMMAND "${XMLLINT}" --noout --schema "${SCHEMA}" "${report}"
                    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
    file(READ "${report}" document)
    string(REGEX MATCHALL "<testcase " testcases "${document}")
    list(LENGTH testcases testcase_count)
    string(REPLACE "one/" "" exact "${name}")
    string(REPLACE "tests::" "" function "${exact}")
    if(NOT status EQUAL 0 OR NOT testcase_count EQUAL 1
       OR NOT document MATCHES "<testcase [^>]*name=\"([^\"]*::)?${function}\"")
      fail("${report} is not one valid testcase of ${exact} (${status}):\n${out}\n${document}")
    endif()
  endforeach()

  execute_process(COMMAND "${CTEST}" -R "_before_testing$" WORKING_DIRECTORY "${build}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out MATCHES "3 tests")
    fail("the tests discovered before testing did not run as CTest tests:\n${out}")
  endif()

  # A list that does not come within DISCOVERY_TIMEOUT fails the build with a message.
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --target never_lists
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(status EQUAL 0 OR NOT flat MATCHES "took longer than 1 seconds")
    fail("a list that never ends did not fail the build with its message (${status}):\n${out}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  message(STATUS "quor_discover_tests's options reach CTest as they should")
else()
  fail("unknown MODE: ${MODE}")
endif()
