# The build settings of this project's own targets, each applied by the CMakeLists.txt that
# defines the target. None of them reaches a target of a project that embeds the harness.

# Warnings (as errors with QUOR_WERROR), and source positions in failure reports and backtraces
# relative to the repository root.
function(quor_compile_settings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic $<$<BOOL:${QUOR_WERROR}>:-Werror>
    "-ffile-prefix-map=${quor_tests_SOURCE_DIR}/=")
endfunction()

# Compile time. Every unit of this project pays for the same large headers (the standard library,
# fmt, GoogleTest) and for the inline functions it uses from them, so the libraries and most unit
# tests build as unity sources: a few units of many source files each, parsing the headers and
# compiling their inline functions once per unit rather than once per file (a source file with
# options of its own stays a unit of its own). QUOR_UNITY_BUILD=OFF builds file by file.
#
# quor_unity_sources(target [BY_FOLDER] [BATCH size])
#   BY_FOLDER: a unit per folder of source files, whatever their order in the target's list;
#   BATCH: source files per unit (0: all in one).
function(quor_unity_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "BY_FOLDER" "BATCH" "")
  if(NOT QUOR_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  if(arg_BY_FOLDER)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$")
        get_filename_component(folder ${source} DIRECTORY)
        string(MAKE_C_IDENTIFIER "${folder}" folder)
        set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${target}_${folder})
      endif()
    endforeach()
  endif()
  if(DEFINED arg_BATCH)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${arg_BATCH})
  endif()
endfunction()

# Unit tests, and the programs and libraries that only they use: they need neither full
# optimization nor full debug information (line tables still give backtraces their positions);
# the code they test keeps both in its libraries. Together these took about 30 to 40 percent off
# each test unit measured (nlohmann-json's expansion in the json report's tests included).
function(quor_test_support_settings target)
  quor_compile_settings(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
endfunction()

# GoogleTest programs, in a release build too: they drive the code under test (the libraries and
# the fixture programs, optimised fully) and need not be optimised fully themselves, which took
# about a third off their compile time.
function(quor_unit_test_settings target)
  quor_test_support_settings(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
endfunction()

# The unit tests share one precompiled header of GoogleTest, fmt and the standard headers most of
# them include, owned by a target of its own.
if(QUOR_BUILD_TESTS)
  add_library(quor-unit-test-pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/unit_test_pch.cpp)
  quor_unit_test_settings(quor-unit-test-pch)
  target_link_libraries(quor-unit-test-pch PRIVATE GTest::gtest fmt::fmt)
  target_precompile_headers(quor-unit-test-pch PRIVATE
    <algorithm> <cstddef> <cstdint> <functional> <map> <memory> <optional> <span> <string>
    <string_view> <utility> <variant> <vector> <expected> <fmt/format.h> <gtest/gtest.h>)
endif()

# A GoogleTest program: the settings above, the shared precompiled header, and a CTest test per
# GoogleTest test.
function(quor_unit_tests target)
  quor_unit_test_settings(${target})
  target_precompile_headers(${target} REUSE_FROM quor-unit-test-pch)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()

# Benchmarks are measured optimized, but need no more debug information than line tables.
function(quor_benchmark_settings target)
  quor_compile_settings(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()
