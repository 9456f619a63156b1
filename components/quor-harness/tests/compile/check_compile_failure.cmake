# Compiles SOURCE twice with the compiler CXX and FLAGS (separated by "|"): as it is, it must compile; with
# -D${DEFINE} it must fail with a message that contains every text of REASON (separated by "|").
# Run from the repository root, with SOURCE and include directories relative to it, so that
# messages name no machine's paths.

string(REPLACE "|" ";" FLAGS "${FLAGS}")
string(REPLACE "|" ";" REASON "${REASON}")

function(compile_source out_status out_output)
  execute_process(COMMAND ${CXX} ${FLAGS} ${ARGN} -fsyntax-only ${SOURCE}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_status} "${status}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

compile_source(status output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} does not compile as it is:\n${output}")
endif()

compile_source(status output -D${DEFINE})
if(status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiles with -D${DEFINE}, and must not")
endif()
foreach(text IN LISTS REASON)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE} with -D${DEFINE} fails, but its message lacks ${text}:\n${output}")
  endif()
endforeach()
message(STATUS "${SOURCE} compiles, and with -D${DEFINE} fails: ${REASON}")
