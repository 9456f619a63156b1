# Compile time. Every unit of this project pays for the same large headers (the standard
# library, fmt, GoogleTest) and for the inline functions it uses from them, so:
# - the libraries build as unity sources: a few units of many source files each, parsing the
#   headers and compiling their inline functions once per unit rather than once per file
#   (a source file with options of its own stays a unit of its own);
# - the unit tests share one precompiled header of GoogleTest, fmt and the standard headers most
#   of them include, and build as unity sources where their files share no names (below).
set_target_properties(quor-runtime quor-harness quor-codegen quor-tests-lib
                      PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 12)

target_precompile_headers(quor-runtime-tests PRIVATE
  <algorithm> <cstddef> <cstdint> <functional> <map> <memory> <optional> <span> <string>
  <string_view> <utility> <variant> <vector> <expected> <fmt/format.h> <gtest/gtest.h>)
foreach(unit_tests IN ITEMS quor-codegen-tests quor-harness-tests quor-tests-binding-tests
                            quor-tests-gemm-tests quor-tests-gelu-tests quor-tests-registry-tests)
  target_precompile_headers(${unit_tests} REUSE_FROM quor-runtime-tests)
endforeach()

# The unit tests themselves need neither full optimization nor full debug information (line
# tables still give backtraces their positions); the code they test keeps both in its libraries.
# Together these took about 30 to 40 percent off each test unit measured (nlohmann-json's
# expansion in the json report's tests included).
foreach(unit_tests IN ITEMS quor-runtime-tests quor-codegen-tests quor-harness-tests
                            quor-harness-testing quor-harness-fixture
                            quor-harness-fixture-tests quor-harness-fault-tests
                            quor-tests-binding-tests quor-tests-gemm-tests quor-tests-gelu-tests
                            quor-tests-registry-tests)
  target_compile_options(${unit_tests} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
endforeach()

# Benchmarks are measured optimized, but need no more debug information than line tables.
foreach(bench IN ITEMS bench-ratio-reporter bench-packed-binding bench-amp-coordinates
                       bench-host-sgemm bench-harness-overhead)
  target_compile_options(${bench} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endforeach()

# Unit tests whose files share no names build as unity sources too. The harness's tests build
# in four groups, each of files whose unnamed-namespace helpers differ; a file in no group is a
# unit of its own. The binding tests stay one unit per file.
set_target_properties(quor-runtime-tests quor-codegen-tests quor-tests-gemm-tests
                      quor-tests-registry-tests
                      PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
set_target_properties(quor-harness-tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
foreach(group_files IN ITEMS
        "a:command_line_table_test,report_test,runner_test,json_report_test"
        "b:result_adaptor_test,colour_and_log_test,shuffle_test,junit_report_test"
        "c:terse_and_write_error_test,source_position_test,usage_and_utf8_test"
        "d:process_test,unstable_options_test,time_report_test")
  string(REPLACE ":" ";" group_files "${group_files}")
  list(GET group_files 0 group)
  list(GET group_files 1 files)
  string(REPLACE "," ";" files "${files}")
  list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/components/quor-harness/tests/)
  list(TRANSFORM files APPEND .cpp)
  set_source_files_properties(${files} DIRECTORY components/quor-harness
                              PROPERTIES UNITY_GROUP harness_tests_${group})
endforeach()
