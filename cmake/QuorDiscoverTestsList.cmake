# Run by quor_discover_tests after a build (cmake -P): asks TEST_EXECUTABLE for its tests and
# writes TEST_FILE, a CTest script with one test per test of the program.
#   TEST_EXECUTABLE  the program            TEST_FILE        the script written
#   TEST_PREFIX      before each test name  TEST_EXTRA_ARGS  more arguments of each test (a list)
cmake_minimum_required(VERSION 3.25)

foreach(variable TEST_EXECUTABLE TEST_FILE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "QuorDiscoverTestsList: ${variable} is not set")
  endif()
endforeach()

# The json list is unstable output: it needs the bootstrap variable and -Z unstable-options.
set(ENV{QUOR_BOOTSTRAP} 1)
execute_process(
  COMMAND "${TEST_EXECUTABLE}" -Z unstable-options --format json --list
  OUTPUT_VARIABLE list
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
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

bracketed("${TEST_EXECUTABLE}" executable)
set(extra_args "")
foreach(argument IN LISTS TEST_EXTRA_ARGS)
  bracketed("${argument}" quoted)
  string(APPEND extra_args " ${quoted}")
endforeach()

set(script "# The tests of ${TEST_EXECUTABLE}, written by quor_discover_tests.\n")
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
  bracketed("${TEST_PREFIX}${name}" test)
  bracketed("${name}" exact)
  set(labels "${kind}")
  string(APPEND script "add_test(${test} ${executable} --exact ${exact}${extra_args})\n")
  if(ignored)
    # The harness reports the test "ignored" (with its reason) and does not run it.
    list(APPEND labels ignored)
    string(APPEND script
           "set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION [=[ \\.\\.\\. ignored]=])\n")
  endif()
  bracketed("${labels}" labels)
  string(APPEND script "set_tests_properties(${test} PROPERTIES LABELS ${labels})\n")
endwhile()
if(NOT finished)
  message(FATAL_ERROR "The test list of ${TEST_EXECUTABLE} is incomplete:\n${list}")
endif()
file(WRITE "${TEST_FILE}" "${script}")
