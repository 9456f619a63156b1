# Checks the harness as another project takes it (cmake -P):
#   -DMODE=install -DBUILD_DIR=dir -DPREFIX=dir -DLIBDIR=lib [-DCONFIG=config] [-DFUZZ=ON]
#       installs the build into PREFIX (emptied first) and checks what is there (with FUZZ, the
#       fuzzing engine too);
#   -DMODE=route -DROUTE=find_package|add_subdirectory|FetchContent -DEXAMPLE=dir -DCHECKOUT=dir
#                -DWORK_DIR=dir -DCTEST=ctest [-DPREFIX=dir]
#       configures and builds the example project in EXAMPLE, getting the harness that way, and
#       checks its CTest tests and its program; embedded, the harness must configure without the
#       packages that only this project's own parts use, and give the example no warning flags;
#   -DMODE=pkg-config -DEXAMPLE=dir -DWORK_DIR=dir -DPREFIX=dir -DLIBDIR=lib
#       compiles the example's test files with the compiler and pkg-config alone, and checks the
#       program.
# All modes take [-DGENERATOR=name -DCXX=compiler -DCXX_FLAGS=flags -DLINKER_FLAGS=flags], the
# build's own, so that a sanitizer build's example links with its libraries.
cmake_minimum_required(VERSION 3.25)

function(fail message)
  message(FATAL_ERROR "consumer_check: ${message}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    fail("${command} failed (${status}):\n${out}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# The example's tests, and what its program prints (run times masked).
set(example_tests checks::a_cell_outside_throws_with_its_index
                  checks::resets_the_process_wide_cache checks::tenths_add_up_within_ulps
                  checks::unsorted_values_end_the_program checks::words_match
                  checks::writes_its_grid_in_its_folder
                  grids::counts_cells::empty grids::counts_cells::square grids::counts_cells::wide
                  grids::is_fresh_for_each_test grids::primes_add_up
                  grids::starts_with_twelve_cells grids::totals_any_number_type::double
                  grids::totals_any_number_type::int grids::totals_any_number_type::long
                  sums::empty_sum_is_zero sums::sum_adds_every_value sums::sum_ignores_order
                  text::shouting_in_greek text::shouting_keeps_the_letters
                  tiles::runs_on_the_tile_array tiles::tiles_cover_the_grid)
set(expected_run [=[

running 22 tests
test checks::a_cell_outside_throws_with_its_index ... ok
test checks::resets_the_process_wide_cache ... ok
test checks::tenths_add_up_within_ulps ... ok
test checks::unsorted_values_end_the_program ... ok
test checks::words_match ... ok
test checks::writes_its_grid_in_its_folder ... ok
test grids::counts_cells::empty ... ok
test grids::counts_cells::square ... ok
test grids::counts_cells::wide ... ok
test grids::is_fresh_for_each_test ... ok
test grids::primes_add_up ... ok
test grids::starts_with_twelve_cells ... ok
test grids::totals_any_number_type::double ... ok
test grids::totals_any_number_type::int ... ok
test grids::totals_any_number_type::long ... ok
test sums::empty_sum_is_zero ... ok
test sums::sum_adds_every_value ... ok
test sums::sum_ignores_order ... ok
test text::shouting_in_greek ... ignored, needs a locale
test text::shouting_keeps_the_letters ... ok
test tiles::runs_on_the_tile_array ... ignored, no tile array on this machine
test tiles::tiles_cover_the_grid ... ok

test result: ok. 20 passed; 0 failed; 2 ignored; 0 measured; 0 filtered out; finished in #.##s

]=])
set(expected_exact [=[

running 1 test
test sums::sum_adds_every_value ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 21 filtered out; finished in #.##s

]=])
set(expected_list [=[
checks::a_cell_outside_throws_with_its_index: test
checks::resets_the_process_wide_cache: test
checks::tenths_add_up_within_ulps: test
checks::unsorted_values_end_the_program: test
checks::words_match: test
checks::writes_its_grid_in_its_folder: test
grids::counts_cells::empty: test
grids::counts_cells::square: test
grids::counts_cells::wide: test
grids::is_fresh_for_each_test: test
grids::primes_add_up: test
grids::starts_with_twelve_cells: test
grids::totals_any_number_type::double: test
grids::totals_any_number_type::int: test
grids::totals_any_number_type::long: test
sums::empty_sum_is_zero: test
sums::sum_adds_every_value: test
sums::sum_ignores_order: test
text::shouting_in_greek: test
text::shouting_keeps_the_letters: test
tiles::runs_on_the_tile_array: test
tiles::tiles_cover_the_grid: test

22 tests, 0 benchmarks
]=])

# The example's program reads its command line: a run, an exact filter and a list.
function(check_program program)
  foreach(case IN ITEMS "run|--test-threads|1" "exact|--exact|sums::sum_adds_every_value"
                        "list|--list")
    string(REPLACE "|" ";" arguments "${case}")
    list(POP_FRONT arguments name)
    execute_process(COMMAND "${program}" ${arguments}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    string(REGEX REPLACE "finished in [0-9]+\\.[0-9]+s" "finished in #.##s" out "${out}")
    if(NOT status EQUAL 0 OR NOT out STREQUAL expected_${name} OR NOT err STREQUAL "")
      fail("${program} ${arguments} ended with status ${status} and printed\n${out}\n"
           "and on standard error\n${err}\ninstead of\n${expected_${name}}")
    endif()
  endforeach()
endfunction()

set(configure_options "")
if(GENERATOR)
  list(APPEND configure_options -G "${GENERATOR}")
endif()
if(CXX)
  list(APPEND configure_options "-DCMAKE_CXX_COMPILER=${CXX}")
else()
  set(CXX c++)
endif()
list(APPEND configure_options "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
                              "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  set(install "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")
  if(CONFIG)
    list(APPEND install --config "${CONFIG}")
  endif()
  run(${install})
  set(files
      include/quor/harness/harness.hpp include/quor/harness/registration.hpp
      include/quor/runtime/process.hpp
      ${LIBDIR}/libquor-runtime.a ${LIBDIR}/libquor-harness.a ${LIBDIR}/libquor-harness-main.a
      ${LIBDIR}/cmake/quor/quorConfig.cmake ${LIBDIR}/cmake/quor/quorConfigVersion.cmake
      ${LIBDIR}/cmake/quor/quorTargets.cmake ${LIBDIR}/cmake/quor/QuorDiscoverTests.cmake
      ${LIBDIR}/cmake/quor/QuorDiscoverTestsList.cmake
      ${LIBDIR}/pkgconfig/quor-runtime.pc ${LIBDIR}/pkgconfig/quor-harness.pc
      ${LIBDIR}/pkgconfig/quor-harness-main.pc)
  if(FUZZ)
    list(APPEND files ${LIBDIR}/libquor-harness-fuzz.a ${LIBDIR}/pkgconfig/quor-harness-fuzz.pc)
  endif()
  foreach(file IN LISTS files)
    if(NOT EXISTS "${PREFIX}/${file}")
      fail("the installation has no ${file}")
    endif()
  endforeach()
  # What only the suite uses stays with the suite: the runtime has no byte images.
  if(EXISTS "${PREFIX}/include/quor/runtime/byte_image.hpp")
    fail("the installation has quor/runtime/byte_image.hpp, which only the suite uses")
  endif()
  # The public headers of the runtime and the harness, and nothing else.
  file(GLOB_RECURSE headers RELATIVE "${PREFIX}/include" "${PREFIX}/include/*")
  foreach(header IN LISTS headers)
    if(NOT header MATCHES "^quor/(harness|runtime)/[a-z_]+\\.hpp$")
      fail("the installation has a header that is not public: ${header}")
    endif()
  endforeach()
  message(STATUS "the libraries, public headers, CMake package and pkg-config files installed")
elseif(MODE STREQUAL "route")
  set(build "${WORK_DIR}/build")
  file(REMOVE_RECURSE "${WORK_DIR}")
  list(APPEND configure_options "-DQUOR_ROUTE=${ROUTE}" "-DQUOR_CHECKOUT=${CHECKOUT}")
  if(ROUTE STREQUAL "find_package")
    list(APPEND configure_options "-DCMAKE_PREFIX_PATH=${PREFIX}")
  else()
    # Embedded, the harness needs none of what only the suite, its tests and its benchmarks use.
    foreach(package IN ITEMS GTest benchmark PkgConfig nlohmann_json)
      list(APPEND configure_options "-DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON")
    endforeach()
    list(APPEND configure_options -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  endif()
  run("${CMAKE_COMMAND}" -S "${EXAMPLE}" -B "${build}" ${configure_options})
  run("${CMAKE_COMMAND}" --build "${build}")

  # CTest has the example's tests, and only those.
  run("${CTEST}" --show-only=json-v1 WORKING_DIRECTORY "${build}")
  string(JSON tests GET "${RUN_OUTPUT}" tests)
  string(JSON count LENGTH "${tests}")
  set(names "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name GET "${tests}" ${i} name)
      list(APPEND names "${name}")
      # A test that runs alone runs alone under CTest, and only it.
      string(JSON properties GET "${tests}" ${i} properties)
      set(serial FALSE)
      if(properties MATCHES "\"RUN_SERIAL\"")
        set(serial TRUE)
      endif()
      if(name STREQUAL "checks::resets_the_process_wide_cache" AND NOT serial)
        fail("CTest runs ${name}, which runs alone, beside other tests")
      elseif(NOT name STREQUAL "checks::resets_the_process_wide_cache" AND serial)
        fail("CTest runs ${name} alone, which does not ask for it")
      endif()
    endforeach()
  endif()
  list(SORT names)
  if(NOT names STREQUAL example_tests)
    fail("the example's CTest lists [${names}], not [${example_tests}]")
  endif()
  execute_process(COMMAND "${CTEST}" --output-on-failure WORKING_DIRECTORY "${build}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out MATCHES "text::shouting_in_greek [.]+[*]+Skipped"
     OR NOT out MATCHES "tiles::runs_on_the_tile_array [.]+[*]+Skipped"
     OR NOT out MATCHES "100% tests passed, 0 tests failed out of 22")
    fail("the example's CTest run ended with status ${status}:\n${out}")
  endif()
  check_program("${build}/example-tests")

  if(NOT ROUTE STREQUAL "find_package")
    # The harness's warning settings stay on its own targets.
    file(READ "${build}/compile_commands.json" commands)
    string(JSON count LENGTH "${commands}")
    math(EXPR last "${count} - 1")
    set(checked 0)
    foreach(i RANGE ${last})
      string(JSON file GET "${commands}" ${i} file)
      if(file MATCHES "/examples/consumer/[a-z_]+\\.cpp$")
        string(JSON command GET "${commands}" ${i} command)
        if(command MATCHES " -W")
          fail("the example's ${file} compiles with warning flags of the harness: ${command}")
        endif()
        math(EXPR checked "${checked} + 1")
      endif()
    endforeach()
    file(GLOB example_sources "${EXAMPLE}/*.cpp")
    list(LENGTH example_sources example_count)
    if(NOT checked EQUAL example_count)
      fail("the compile commands hold ${checked} of the example's ${example_count} files")
    endif()
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  message(STATUS "the example builds and runs its tests with the harness from ${ROUTE}")
elseif(MODE STREQUAL "pkg-config")
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  run("${PKG_CONFIG}" --cflags --libs quor-harness-main)
  separate_arguments(package_flags UNIX_COMMAND "${RUN_OUTPUT}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
  file(GLOB example_sources "${EXAMPLE}/*.cpp")
  run("${CXX}" ${cxx_flags} -std=c++23 ${example_sources} ${package_flags} ${linker_flags}
      -o "${WORK_DIR}/example-tests")
  check_program("${WORK_DIR}/example-tests")
  file(REMOVE_RECURSE "${WORK_DIR}")
  message(STATUS "the example builds with pkg-config's flags alone, and runs its tests")
else()
  fail("unknown MODE: ${MODE}")
endif()
