# quor_discover_tests(TARGET [EXTRA_ARGS arg...] [TEST_PREFIX prefix])
#
# Adds one CTest test per test of TARGET, a program whose tests run under the quor harness. After
# each build of TARGET, the program is asked for its tests (its json list, which tells each
# test's kind and whether it is ignored); CTest reads the tests from the file written then.
#
# Each test is named after the harness test (with TEST_PREFIX before it) and runs
# `TARGET --exact NAME [EXTRA_ARGS...]`. Its LABELS property holds the test's kind (unit,
# integration, documentation or unspecified), and "ignored" for an ignored test: such a test is
# reported by the harness as ignored without running, and CTest counts it as skipped (its
# output shows the reason it was marked with).

set(_QUOR_DISCOVER_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QuorDiscoverTestsList.cmake"
    CACHE INTERNAL "The script that turns a quor harness program's test list into CTest tests")

function(quor_discover_tests TARGET)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX" "EXTRA_ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quor_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_quor_tests.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_quor_include.cmake")

  add_custom_command(
    TARGET ${TARGET} POST_BUILD
    BYPRODUCTS "${tests_file}"
    COMMAND "${CMAKE_COMMAND}"
            "-DTEST_EXECUTABLE=$<TARGET_FILE:${TARGET}>"
            "-DTEST_FILE=${tests_file}"
            "-DTEST_PREFIX=${arg_TEST_PREFIX}"
            "-DTEST_EXTRA_ARGS=${arg_EXTRA_ARGS}"
            -P "${_QUOR_DISCOVER_TESTS_SCRIPT}"
    COMMENT "Listing the tests of ${TARGET} for CTest"
    VERBATIM)

  # Until TARGET is built, CTest has one failing test that says so.
  file(WRITE "${include_file}"
       "if(EXISTS \"${tests_file}\")\n"
       "  include(\"${tests_file}\")\n"
       "else()\n"
       "  add_test([=[${arg_TEST_PREFIX}${TARGET}_NOT_BUILT]=] [=[${TARGET}_NOT_BUILT]=])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
