# Read by CTest after the discovered tests: the first call's tests, by its TEST_LIST.
set_tests_properties(${one_tests} PROPERTIES PROCESSORS 2)
