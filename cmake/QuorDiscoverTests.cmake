# quor_discover_tests(TARGET
#                     [TEST_PREFIX prefix] [TEST_SUFFIX suffix]
#                     [EXTRA_ARGS arg...]
#                     [WORKING_DIRECTORY dir]
#                     [PROPERTIES name value...]
#                     [TEST_LIST variable]
#                     [DISCOVERY_TIMEOUT seconds]
#                     [XML_OUTPUT_DIR dir]
#                     [DISCOVERY_MODE POST_BUILD|PRE_TEST])
#
# Adds one CTest test per test of TARGET, a program whose tests run under the quor harness. The
# program is asked for its tests (its json list, which tells each test's kind and whether it is
# ignored) after each build of TARGET (POST_BUILD, the default), or by CTest before it runs tests
# when the program is newer than its list (PRE_TEST, for builds whose programs cannot run on the
# build machine; QUOR_DISCOVER_TESTS_DISCOVERY_MODE sets the default). The target's
# CROSSCOMPILING_EMULATOR, if any, runs the program in both.
#
# Each test is named after the harness test, between TEST_PREFIX and TEST_SUFFIX, and runs
# `TARGET --exact NAME [EXTRA_ARGS...]` in WORKING_DIRECTORY (default: the current binary
# directory). Its LABELS hold the test's kind (unit, integration, documentation or unspecified),
# and "ignored" for an ignored test, which the harness reports as ignored without running it and
# CTest counts as skipped (its output shows the reason it was marked with). A test that skips
# itself when it runs (QUOR_SKIP) is reported the same way, and CTest counts it as skipped too.
# A test with a time limit of its own (the registration's .time_limit) gets a TIMEOUT five
# seconds above it, whatever PROPERTIES say, so that CTest never stops it before the harness has
# reported it.
#
#   PROPERTIES         test properties given to every discovered test; LABELS and ENVIRONMENT
#                      are added to those set here
#   TEST_LIST          the variable that holds the discovered tests' names in CTest, for a
#                      script of the directory's TEST_INCLUDE_FILES (default: TARGET_TESTS)
#   DISCOVERY_TIMEOUT  seconds the program has to list its tests (default 5); a list that takes
#                      longer fails the build (or CTest, in PRE_TEST mode) with a message
#   XML_OUTPUT_DIR     each test writes its junit report to a file of its own in this directory,
#                      named after the CTest test (through the harness's XML_OUTPUT_FILE)
#
# A target may be given to quor_discover_tests any number of times (with other EXTRA_ARGS, say),
# each call with its own TEST_PREFIX or TEST_SUFFIX.

set(_QUOR_DISCOVER_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QuorDiscoverTestsList.cmake"
    CACHE INTERNAL "The script that turns a quor harness program's test list into CTest tests")

# A text as a bracket argument, whatever it holds.
function(_quor_bracketed text out)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

function(quor_discover_tests TARGET)
  set(one_value TEST_PREFIX TEST_SUFFIX WORKING_DIRECTORY TEST_LIST DISCOVERY_TIMEOUT
                XML_OUTPUT_DIR DISCOVERY_MODE)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${one_value}" "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quor_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${TARGET})
    message(FATAL_ERROR "quor_discover_tests: ${TARGET} is not a target")
  endif()
  get_target_property(type ${TARGET} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    message(FATAL_ERROR "quor_discover_tests: ${TARGET} is not an executable (${type})")
  endif()

  if(NOT DEFINED arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT DEFINED arg_TEST_LIST)
    set(arg_TEST_LIST "${TARGET}_TESTS")
  endif()
  if(NOT DEFINED arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 5)
  elseif(NOT arg_DISCOVERY_TIMEOUT MATCHES "^[0-9]+([.][0-9]+)?$" OR arg_DISCOVERY_TIMEOUT EQUAL 0)
    message(FATAL_ERROR
            "quor_discover_tests: DISCOVERY_TIMEOUT must be a positive number of seconds, "
            "not '${arg_DISCOVERY_TIMEOUT}'")
  endif()
  if(NOT DEFINED arg_DISCOVERY_MODE)
    if(DEFINED QUOR_DISCOVER_TESTS_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE "${QUOR_DISCOVER_TESTS_DISCOVERY_MODE}")
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "quor_discover_tests: DISCOVERY_MODE must be POST_BUILD or PRE_TEST, "
                        "not '${arg_DISCOVERY_MODE}'")
  endif()
  if(DEFINED arg_XML_OUTPUT_DIR)
    cmake_path(ABSOLUTE_PATH arg_XML_OUTPUT_DIR BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  list(LENGTH arg_PROPERTIES property_items)
  math(EXPR odd "${property_items} % 2")
  if(odd)
    message(FATAL_ERROR "quor_discover_tests: PROPERTIES takes a value after each name")
  endif()

  # Two calls that name their tests alike would give CTest each name twice.
  set(naming "${arg_TEST_PREFIX}<name>${arg_TEST_SUFFIX}")
  get_property(namings TARGET ${TARGET} PROPERTY _QUOR_DISCOVER_TESTS_NAMINGS)
  if(naming IN_LIST namings)
    message(FATAL_ERROR
            "quor_discover_tests: the tests of ${TARGET} are already discovered as ${naming}; "
            "give each call on one target its own TEST_PREFIX or TEST_SUFFIX")
  endif()
  set_property(TARGET ${TARGET} APPEND PROPERTY _QUOR_DISCOVER_TESTS_NAMINGS "${naming}")
  list(LENGTH namings call)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_quor_tests_${call}")

  # What the list script needs besides the program, as a script of its own: values of any text
  # survive it, which a command line would not promise.
  set(settings "# Written by quor_discover_tests for ${TARGET}.\n")
  foreach(name IN ITEMS TEST_PREFIX TEST_SUFFIX WORKING_DIRECTORY TEST_LIST DISCOVERY_TIMEOUT
                        XML_OUTPUT_DIR)
    _quor_bracketed("${arg_${name}}" value)
    string(APPEND settings "set(QUOR_${name} ${value})\n")
  endforeach()
  string(APPEND settings "set(QUOR_EXTRA_ARGS \"\")\n")
  foreach(argument IN LISTS arg_EXTRA_ARGS)
    _quor_bracketed("${argument}" value)
    string(APPEND settings "list(APPEND QUOR_EXTRA_ARGS ${value})\n")
  endforeach()
  # The other properties as set_tests_properties arguments; labels and environment as lists.
  string(APPEND settings "set(QUOR_PROPERTIES \"\")\nset(QUOR_LABELS \"\")\n"
                         "set(QUOR_ENVIRONMENT \"\")\n")
  set(name "")
  foreach(item IN LISTS arg_PROPERTIES)
    if(name STREQUAL "")
      set(name "${item}")
      continue()
    endif()
    _quor_bracketed("${item}" value)
    if(name STREQUAL "LABELS" OR name STREQUAL "ENVIRONMENT")
      string(APPEND settings "list(APPEND QUOR_${name} ${value})\n")
    else()
      _quor_bracketed("${name}" quoted_name)
      string(APPEND settings "string(APPEND QUOR_PROPERTIES \" \" ${quoted_name} \" \" ${value})\n")
    endif()
    set(name "")
  endforeach()
  # Written only when changed, so that an unchanged list is not made again before testing; its
  # digest on the list's command line makes a changed one list the tests again after a build.
  set(settings_file "${base}_settings.cmake")
  set(written "")
  if(EXISTS "${settings_file}")
    file(READ "${settings_file}" written)
  endif()
  if(NOT written STREQUAL settings)
    file(WRITE "${settings_file}" "${settings}")
  endif()
  string(SHA1 settings_digest "${settings}")

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(config_suffix "-\${CTEST_CONFIGURATION_TYPE}")
    set(config_genex "-$<CONFIG>")
  else()
    set(config_suffix "")
    set(config_genex "")
  endif()
  set(tests_file "${base}${config_suffix}.cmake")
  set(built_tests_file "${base}${config_genex}.cmake")
  set(list_command
      "${CMAKE_COMMAND}"
      "-DTEST_EXECUTABLE=$<TARGET_FILE:${TARGET}>"
      "-DTEST_EMULATOR=$<TARGET_PROPERTY:${TARGET},CROSSCOMPILING_EMULATOR>"
      "-DTEST_SETTINGS=${settings_file}"
      "-DTEST_SETTINGS_DIGEST=${settings_digest}"
      "-DTEST_FILE=${built_tests_file}"
      -P "${_QUOR_DISCOVER_TESTS_SCRIPT}")
  set(not_built_name "${arg_TEST_PREFIX}${TARGET}_NOT_BUILT${arg_TEST_SUFFIX}")
  _quor_bracketed("${not_built_name}" not_built_name)
  set(include_file "${base}_include.cmake")

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(
      TARGET ${TARGET} POST_BUILD
      BYPRODUCTS "${built_tests_file}"
      COMMAND ${list_command}
      COMMENT "Listing the tests of ${TARGET} for CTest"
      VERBATIM)
    # Until TARGET is built, CTest has one failing test that says so.
    file(WRITE "${include_file}"
         "if(EXISTS \"${tests_file}\")\n"
         "  include(\"${tests_file}\")\n"
         "else()\n"
         "  add_test(${not_built_name} [=[${TARGET}_NOT_BUILT]=])\n"
         "endif()\n")
  else()
    # CTest lists the program's tests when the program is newer than its list, before testing.
    set(command_arguments "")
    foreach(argument IN LISTS list_command)
      _quor_bracketed("${argument}" quoted)
      string(APPEND command_arguments " ${quoted}")
    endforeach()
    string(CONCAT include_script
      "set(quor_executable [==[$<TARGET_FILE:${TARGET}>]==])\n"
      "set(quor_tests_file [==[${built_tests_file}]==])\n"
      "if(NOT EXISTS \"\${quor_executable}\")\n"
      "  add_test(${not_built_name} [=[${TARGET}_NOT_BUILT]=])\n"
      "else()\n"
      "  if(\"\${quor_executable}\" IS_NEWER_THAN \"\${quor_tests_file}\"\n"
      "     OR [==[${settings_file}]==] IS_NEWER_THAN \"\${quor_tests_file}\")\n"
      "    execute_process(COMMAND${command_arguments}\n"
      "                    RESULT_VARIABLE quor_status OUTPUT_VARIABLE quor_output\n"
      "                    ERROR_VARIABLE quor_output)\n"
      "    if(NOT quor_status EQUAL 0)\n"
      "      file(REMOVE \"\${quor_tests_file}\")\n"
      "      message(FATAL_ERROR \"\${quor_output}\")\n"
      "    endif()\n"
      "  endif()\n"
      "  include(\"\${quor_tests_file}\")\n"
      "endif()\n")
    file(GENERATE OUTPUT "${base}_include${config_genex}.cmake" CONTENT "${include_script}")
    if(multi_config)
      file(WRITE "${include_file}" "include(\"${base}_include${config_suffix}.cmake\")\n")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
