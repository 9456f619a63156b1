# Compiles SOURCE twice with the compiler CXX and FLAGS (separated by "|"): as it is, it must compile;
# with -D${DEFINE} (when DEFINE is given) and FAILING_FLAGS (separated by "|"), it must fail with a
# message that contains every text of REASON (separated by "|"). With TO_OBJECT set, each compile
# goes on to an object file (thrown away) rather than stop at -fsyntax-only, for what a compiler
# finds only then. Run from the repository root, with SOURCE and include directories relative to
# it, so that messages name no machine's paths.

string(REPLACE "|" ";" FLAGS "${FLAGS}")
string(REPLACE "|" ";" FAILING_FLAGS "${FAILING_FLAGS}")
string(REPLACE "|" ";" REASON "${REASON}")
if(TO_OBJECT)
  set(STAGE -c -o /dev/null)
else()
  set(STAGE -fsyntax-only)
endif()
if(DEFINE)
  list(APPEND FAILING_FLAGS -D${DEFINE})
endif()

function(compile_source out_status out_output)
  execute_process(COMMAND ${CXX} ${FLAGS} ${ARGN} ${STAGE} ${SOURCE}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_status} "${status}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

compile_source(status output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} does not compile as it is:\n${output}")
endif()

compile_source(status output ${FAILING_FLAGS})
if(status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiles with ${FAILING_FLAGS}, and must not")
endif()
foreach(text IN LISTS REASON)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE} with ${FAILING_FLAGS} fails, but its message lacks ${text}:\n${output}")
  endif()
endforeach()
message(STATUS "${SOURCE} compiles, and with ${FAILING_FLAGS} fails: ${REASON}")
