// The `main` of quor::harness_main: a test program made of its test files alone.

#include "quor/harness/harness.hpp"

int main(int argc, char** argv) {
    quor_harness::test_main(argc, argv);
}
