# Run by quor_discover_tests (cmake -P): asks TEST_EXECUTABLE for its tests and writes TEST_FILE,
# a CTest script with one test per test of the program.
#   TEST_EXECUTABLE  the program              TEST_FILE      the script written
#   TEST_EMULATOR    what runs the program (a list; may be empty)
#   TEST_SETTINGS    a script setting the call's options (QuorDiscoverTests.cmake writes it);
#                    without it, the tests are named as listed and run in the current directory
cmake_minimum_required(VERSION 3.25)

foreach(variable TEST_EXECUTABLE TEST_FILE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "QuorDiscoverTestsList: ${variable} is not set")
  endif()
endforeach()
foreach(option TEST_PREFIX TEST_SUFFIX WORKING_DIRECTORY TEST_LIST XML_OUTPUT_DIR EXTRA_ARGS
               PROPERTIES LABELS ENVIRONMENT)
  set(QUOR_${option} "")
endforeach()
set(QUOR_DISCOVERY_TIMEOUT 5)
if(DEFINED TEST_SETTINGS)
  include("${TEST_SETTINGS}")
endif()

# The json list is unstable output: it needs the bootstrap variable and -Z unstable-options. A
# test runner's variables of the caller's environment have no business in a list.
set(ENV{QUOR_BOOTSTRAP} 1)
foreach(variable TEST_TOTAL_SHARDS TEST_SHARD_INDEX TEST_SHARD_STATUS_FILE XML_OUTPUT_FILE
                 TEST_PREMATURE_EXIT_FILE)
  unset(ENV{${variable}})
endforeach()
execute_process(
  COMMAND ${TEST_EMULATOR} "${TEST_EXECUTABLE}" -Z unstable-options --format json --list
  TIMEOUT ${QUOR_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE list
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(status MATCHES "timeout")
  message(FATAL_ERROR
          "Listing the tests of ${TEST_EXECUTABLE} took longer than ${QUOR_DISCOVERY_TIMEOUT} "
          "seconds (quor_discover_tests' DISCOVERY_TIMEOUT) and was stopped")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${errors}")
endif()

# A text as a bracket argument, whatever it holds.
function(bracketed text out)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

set(command "")
foreach(argument IN LISTS TEST_EMULATOR ITEMS "${TEST_EXECUTABLE}")
  bracketed("${argument}" quoted)
  string(APPEND command " ${quoted}")
endforeach()
set(extra_args "")
foreach(argument IN LISTS QUOR_EXTRA_ARGS)
  bracketed("${argument}" quoted)
  string(APPEND extra_args " ${quoted}")
endforeach()
set(working_directory "")
if(NOT QUOR_WORKING_DIRECTORY STREQUAL "")
  bracketed("${QUOR_WORKING_DIRECTORY}" quoted)
  set(working_directory " WORKING_DIRECTORY ${quoted}")
endif()

# The summary of a run whose only test was ignored, in the pretty and terse reports (coloured or
# not), json, and junit, as a list of regular expressions.
set(skipped_run_summaries
    "test result: [^.]*ok[^.]*\\. 0 passed. 0 failed. 1 ignored. "
    "\"event\":\"ok\",\"passed\":0,\"failed\":0,\"ignored\":1,"
    " tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"1\" ")

set(script "# The tests of ${TEST_EXECUTABLE}, written by quor_discover_tests.\n")
if(NOT QUOR_XML_OUTPUT_DIR STREQUAL "")
  bracketed("${QUOR_XML_OUTPUT_DIR}" quoted)
  string(APPEND script "file(MAKE_DIRECTORY ${quoted})\n")
endif()
set(names "")
set(finished FALSE)
# One JSON object a line; not a CMake list, which would split texts holding a semicolon.
while(NOT list STREQUAL "")
  string(FIND "${list}" "\n" end)
  if(end EQUAL -1)
    set(line "${list}")
    set(list "")
  else()
    string(SUBSTRING "${list}" 0 ${end} line)
    math(EXPR rest "${end} + 1")
    string(SUBSTRING "${list}" ${rest} -1 list)
  endif()
  if(line STREQUAL "")
    continue()
  endif()
  string(JSON type GET "${line}" type)
  string(JSON event GET "${line}" event)
  if(type STREQUAL "list" AND event STREQUAL "finished")
    set(finished TRUE)
    continue()
  endif()
  if(NOT (type STREQUAL "test" AND event STREQUAL "discovered"))
    message(FATAL_ERROR "Unexpected line in the test list of ${TEST_EXECUTABLE}: ${line}")
  endif()
  string(JSON name GET "${line}" name)
  string(JSON kind GET "${line}" kind)
  string(JSON ignored GET "${line}" ignore)
  set(test_name "${QUOR_TEST_PREFIX}${name}${QUOR_TEST_SUFFIX}")
  bracketed("${test_name}" test)
  bracketed("${name}" exact)
  string(APPEND names " ${test}")
  string(APPEND script "add_test(${test}${command} --exact ${exact}${extra_args})\n")

  set(labels "${kind}")
  # A test marked ignored is reported "ignored" (with its reason) and not run; any test may skip
  # itself when it runs (QUOR_SKIP), and is then reported the same way. Either is a run of one
  # ignored test and nothing else, which the run's summary says in each format: CTest counts the
  # test as skipped. (No ";" in these: CTest would split them there.)
  set(properties "${working_directory} SKIP_REGULAR_EXPRESSION [=[${skipped_run_summaries}]=]")
  if(ignored)
    list(APPEND labels ignored)
  endif()
  list(APPEND labels ${QUOR_LABELS})
  bracketed("${labels}" quoted)
  string(APPEND properties " LABELS ${quoted}")
  set(environment "${QUOR_ENVIRONMENT}")
  if(NOT QUOR_XML_OUTPUT_DIR STREQUAL "")
    # Each test its own file: tests run at once must not write over each other's.
    string(REPLACE "/" "_" file_name "${test_name}")
    list(APPEND environment "XML_OUTPUT_FILE=${QUOR_XML_OUTPUT_DIR}/${file_name}.xml")
  endif()
  if(NOT environment STREQUAL "")
    bracketed("${environment}" quoted)
    string(APPEND properties " ENVIRONMENT ${quoted}")
  endif()
  string(APPEND script "set_tests_properties(${test} PROPERTIES${properties}${QUOR_PROPERTIES})\n")
  # A test with a time limit of its own gets a TIMEOUT five seconds above it, over any of
  # PROPERTIES, so that CTest never stops it before the harness has reported it: CTest's clock
  # starts with the program, the harness's with the test, and the harness then still gives the
  # test up (or kills its process) and writes its report and files.
  string(JSON time_limit ERROR_VARIABLE no_time_limit GET "${line}" time_limit)
  if(no_time_limit STREQUAL "NOTFOUND")
    math(EXPR timeout "${time_limit} + 5")
    string(APPEND script "set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})\n")
  endif()
  # A test that runs alone runs alone under CTest too, where each test is a process of its own.
  string(JSON exclusive ERROR_VARIABLE not_exclusive GET "${line}" exclusive)
  if(not_exclusive STREQUAL "NOTFOUND" AND exclusive)
    string(APPEND script "set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)\n")
  endif()
endwhile()
if(NOT finished)
  message(FATAL_ERROR "The test list of ${TEST_EXECUTABLE} is incomplete:\n${list}")
endif()
if(NOT QUOR_TEST_LIST STREQUAL "")
  string(APPEND script "set(${QUOR_TEST_LIST}${names})\n")
endif()
file(WRITE "${TEST_FILE}" "${script}")
