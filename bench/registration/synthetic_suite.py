#!/usr/bin/env python3
"""Writes a synthetic suite: N trivial tests spread over K files, in random order, twice over the
same bodies, once registered with the quor harness and once with GoogleTest, in one of the forms
of FORMS:

    synthetic_suite.py --tests N --files K [--form FORM] [--rows R] [--seed S] DIRECTORY

  plain     QUOR_TEST                        TEST
  fixture   QUOR_TEST_F                      TEST_F (one fixture per file)
  setup     QUOR_TEST_F, the fixture with    TEST_F, the fixture with SetUp and TearDown
            set_up() and tear_down()
  table     QUOR_TEST_CASES, R rows each     TEST_P with INSTANTIATE_TEST_SUITE_P over the same
                                             labelled rows (ValuesIn, a name per row)
  typed     QUOR_TYPED_TEST over 4 types     TYPED_TEST over the same 4 types
  expect    QUOR_TEST with two QUOR_EXPECT_EQ TEST with two EXPECT_EQ of the same operands
            (an int and a size)
  matchers  QUOR_EXPECT_THAT, elements_are   EXPECT_THAT, gMock's ElementsAre of HasSubstr and
            of has_substr and starts_with    StartsWith
  throws    QUOR_EXPECT_THROWS_WITH,         EXPECT_THROW of a block that checks what() with
            has_substr on what()             EXPECT_THAT and HasSubstr, and throws again
  death     QUOR_EXPECT_DEATH with a text    EXPECT_DEATH with the same text

N counts tests as the harness runs them: a table of R rows is R tests, a typed test 4. A form is
an entry of FORMS: how many tests one definition holds, and the text of a file of definitions for
each registration.

DIRECTORY gets quor/ and gtest/ (the test files, and quor/main.cpp), body.hpp, checked.hpp and
body.cpp (the functions that the tests call), and a CMakeLists.txt that defines the programs
synthetic-quor[-FORM]-N and synthetic-gtest[-FORM]-N (no -FORM for plain) when the project's
bench/CMakeLists.txt adds the directory. Every definition is named tests::t_NNNNNN after its
number; the numbers are dealt to the files in a random order, as a project adds tests, so no file
holds its tests in the order of their names.
"""

import argparse
import pathlib
import random

BODY_HPP = """#pragma once
// What every synthetic test runs: a call that the compiler cannot drop, and values to check.

#include <cstddef>

void synthetic_body(int number);
int synthetic_value(int number);
std::size_t synthetic_size(int number);
"""

CHECKED_HPP = """#pragma once
// What the tests of the matchers, throws and death forms check.

#include <string>
#include <vector>

std::vector<std::string> synthetic_words(int number);
[[noreturn]] void synthetic_throw(int number);
[[noreturn]] void synthetic_abort(int number);
"""

BODY_CPP = """#include "body.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "checked.hpp"

namespace {
volatile int last_number = 0;
}

void synthetic_body(int number) {
    last_number = number;
}

int synthetic_value(int number) {
    return number + last_number - number;
}

std::size_t synthetic_size(int number) {
    return static_cast<std::size_t>(number);
}

std::vector<std::string> synthetic_words(int number) {
    return {"test " + std::to_string(number + last_number - number), "synthetic"};
}

void synthetic_throw(int number) {
    throw std::runtime_error("synthetic failure " + std::to_string(number));
}

void synthetic_abort(int number) {
    std::fprintf(stderr, "synthetic abort %d\\n", number);
    std::abort();
}
"""

QUOR_MAIN = """#include "quor/harness/harness.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/runtime/process.hpp"

namespace {

void synthetic_root() {
    quor_harness::test_main_static(quor_harness::registered_tests());
}

}  // namespace

int main(int argc, char** argv) {
    quor_runtime::start(&synthetic_root, argc, argv);
}
"""


def quor_plain(definitions, width):
    lines = []
    for number, _ in definitions:
        lines += [f"QUOR_TEST(t_{number:0{width}}) {{",
                  f"    synthetic_body({number});",
                  "    return {};",
                  "}", ""]
    return lines


def gtest_plain(definitions, width):
    lines = []
    for number, _ in definitions:
        lines += [f"TEST(tests, t_{number:0{width}}) {{",
                  f"    synthetic_body({number});",
                  "}", ""]
    return lines


def quor_expect(definitions, width):
    lines = []
    for number, _ in definitions:
        lines += [f"QUOR_TEST(t_{number:0{width}}) {{",
                  f"    synthetic_body({number});",
                  f"    QUOR_EXPECT_EQ(synthetic_value({number}), {number});",
                  f"    QUOR_EXPECT_EQ(synthetic_size({number}), {number}u);",
                  "    return {};",
                  "}", ""]
    return lines


def gtest_expect(definitions, width):
    lines = []
    for number, _ in definitions:
        lines += [f"TEST(tests, t_{number:0{width}}) {{",
                  f"    synthetic_body({number});",
                  f"    EXPECT_EQ(synthetic_value({number}), {number});",
                  f"    EXPECT_EQ(synthetic_size({number}), {number}u);",
                  "}", ""]
    return lines


def quor_fixture(definitions, width):
    lines = ["struct SyntheticFixture {", "    int base = 1;", "};", ""]
    for number, _ in definitions:
        lines += [f"QUOR_TEST_F(SyntheticFixture, t_{number:0{width}}) {{",
                  f"    synthetic_body({number} + base);",
                  "    return {};",
                  "}", ""]
    return lines


def gtest_fixture(definitions, width):
    lines = ["class SyntheticFixture : public ::testing::Test {", "protected:",
             "    int base = 1;", "};", ""]
    for number, _ in definitions:
        lines += [f"TEST_F(SyntheticFixture, t_{number:0{width}}) {{",
                  f"    synthetic_body({number} + base);",
                  "}", ""]
    return lines


def quor_setup(definitions, width):
    lines = quor_fixture(definitions, width)
    steps = ["    quor_runtime::Result<void> set_up() {", "        base = 1;", "        return {};",
             "    }", "    void tear_down() {", "        base = 0;", "    }"]
    return lines[:2] + steps + lines[2:]


def gtest_setup(definitions, width):
    lines = gtest_fixture(definitions, width)
    steps = ["    void SetUp() override {", "        base = 1;", "    }",
             "    void TearDown() override {", "        base = 0;", "    }"]
    return lines[:3] + steps + lines[3:]


ROW = ["struct Row {", "    const char* label;", "    int number;", "};", ""]


def rows(number, cases, width):
    values = ", ".join(f'{{"r{index:05}", {case}}}' for index, case in enumerate(cases))
    return [f"constexpr Row t_{number:0{width}}_rows[] = {{{values}}};"]


def quor_table(definitions, width):
    lines = list(ROW)
    for number, cases in definitions:
        name = f"t_{number:0{width}}"
        lines += rows(number, cases, width)
        lines += [f"QUOR_TEST_CASES({name}, {name}_rows) {{",
                  "    synthetic_body(row.number);",
                  "    return {};",
                  "}", ""]
    return lines


def gtest_table(definitions, width):
    lines = ROW + ["inline std::string row_label(const ::testing::TestParamInfo<Row>& info) {",
                   "    return info.param.label;", "}", ""]
    for number, cases in definitions:
        name = f"t_{number:0{width}}"
        lines += rows(number, cases, width)
        lines += [f"class {name} : public ::testing::TestWithParam<Row> {{}};",
                  f"TEST_P({name}, run) {{",
                  "    synthetic_body(GetParam().number);",
                  "}",
                  f"INSTANTIATE_TEST_SUITE_P(rows, {name}, ::testing::ValuesIn({name}_rows), row_label);",
                  ""]
    return lines


TYPES = "int, long, float, double"


def quor_typed(definitions, width):
    lines = [f"using SyntheticTypes = quor_harness::Types<{TYPES}>;", ""]
    for number, _ in definitions:
        lines += [f"QUOR_TYPED_TEST(t_{number:0{width}}, SyntheticTypes) {{",
                  f"    synthetic_body({number} + static_cast<int>(sizeof(TestType)));",
                  "    return {};",
                  "}", ""]
    return lines


def gtest_typed(definitions, width):
    lines = [f"using SyntheticTypes = ::testing::Types<{TYPES}>;", ""]
    for number, _ in definitions:
        name = f"t_{number:0{width}}"
        lines += ["template <class T>",
                  f"class {name} : public ::testing::Test {{}};",
                  f"TYPED_TEST_SUITE({name}, SyntheticTypes);",
                  f"TYPED_TEST({name}, run) {{",
                  f"    synthetic_body({number} + static_cast<int>(sizeof(TypeParam)));",
                  "}", ""]
    return lines


def quor_matchers(definitions, width):
    lines = ["namespace matchers = quor_harness::matchers;", ""]
    for number, _ in definitions:
        lines += [f"QUOR_TEST(t_{number:0{width}}) {{",
                  f"    QUOR_EXPECT_THAT(synthetic_words({number}),",
                  "                     matchers::elements_are(matchers::has_substr(\"t\"),",
                  "                                            matchers::starts_with(\"s\")));",
                  "    return {};",
                  "}", ""]
    return lines


def gtest_matchers(definitions, width):
    lines = ["#include <gmock/gmock.h>", "", '#include "checked.hpp"', ""]
    for number, _ in definitions:
        lines += [f"TEST(tests, t_{number:0{width}}) {{",
                  f"    EXPECT_THAT(synthetic_words({number}),",
                  "                ::testing::ElementsAre(::testing::HasSubstr(\"t\"),",
                  "                                       ::testing::StartsWith(\"s\")));",
                  "}", ""]
    return lines


def quor_throws(definitions, width):
    lines = []
    for number, _ in definitions:
        lines += [f"QUOR_TEST(t_{number:0{width}}) {{",
                  f"    QUOR_EXPECT_THROWS_WITH(synthetic_throw({number}), std::runtime_error,",
                  "                            quor_harness::matchers::has_substr(\"synthetic\"));",
                  "    return {};",
                  "}", ""]
    return lines


def gtest_throws(definitions, width):
    lines = ["#include <stdexcept>", "", "#include <gmock/gmock.h>", "", '#include "checked.hpp"',
             ""]
    for number, _ in definitions:
        lines += [f"TEST(tests, t_{number:0{width}}) {{",
                  "    EXPECT_THROW(",
                  "        {",
                  "            try {",
                  f"                synthetic_throw({number});",
                  "            } catch (const std::runtime_error& error) {",
                  "                EXPECT_THAT(error.what(), ::testing::HasSubstr(\"synthetic\"));",
                  "                throw;",
                  "            }",
                  "        },",
                  "        std::runtime_error);",
                  "}", ""]
    return lines


def quor_death(definitions, width):
    lines = []
    for number, _ in definitions:
        lines += [f"QUOR_TEST(t_{number:0{width}}) {{",
                  f"    QUOR_EXPECT_DEATH(synthetic_abort({number}), \"synthetic abort\");",
                  "    return {};",
                  "}", ""]
    return lines


def gtest_death(definitions, width):
    lines = ['#include "checked.hpp"', ""]
    for number, _ in definitions:
        lines += [f"TEST(tests, t_{number:0{width}}) {{",
                  f"    EXPECT_DEATH(synthetic_abort({number}), \"synthetic abort\");",
                  "}", ""]
    return lines


# Each form: the tests of one definition (None: --rows), the headers its quor files include, and
# the lines of a file of definitions for the quor harness and for GoogleTest, each definition
# given as (number, the numbers of its tests). A new form is an entry here and its two writers.
FORMS = {
    "plain": (1, ["quor/harness/registration.hpp"], quor_plain, gtest_plain),
    "fixture": (1, ["quor/harness/fixture.hpp"], quor_fixture, gtest_fixture),
    "setup": (1, ["quor/harness/fixture.hpp"], quor_setup, gtest_setup),
    "table": (None, ["quor/harness/test_cases.hpp"], quor_table, gtest_table),
    "typed": (4, ["quor/harness/typed_test.hpp"], quor_typed, gtest_typed),
    "expect": (1, ["quor/harness/registration.hpp", "quor/runtime/assert.hpp"], quor_expect,
               gtest_expect),
    "matchers": (1, ["checked.hpp", "quor/harness/matchers.hpp", "quor/harness/registration.hpp"],
                 quor_matchers, gtest_matchers),
    "throws": (1, ["stdexcept", "checked.hpp", "quor/harness/matchers.hpp",
                   "quor/harness/registration.hpp"], quor_throws, gtest_throws),
    "death": (1, ["checked.hpp", "quor/harness/death.hpp", "quor/harness/registration.hpp"],
              quor_death, gtest_death),
}

# The forms whose GoogleTest programs use gMock.
GMOCK_FORMS = {"matchers", "throws"}


def quor_file(form, definitions, width):
    _, headers, write, _ = FORMS[form]
    lines = ['#include "body.hpp"'] + [f'#include <{header}>' if "/" not in header
                                        and not header.endswith(".hpp") else
                                        f'#include "{header}"' for header in headers]
    lines += ["", "namespace synthetic::tests {", ""]
    lines += write(definitions, width)
    lines += ["}  // namespace synthetic::tests", ""]
    return "\n".join(lines)


def gtest_file(form, definitions, width):
    lines = ["#include <gtest/gtest.h>", "", '#include "body.hpp"', ""]
    lines += FORMS[form][3](definitions, width)
    return "\n".join(lines)


def suffix_of(form):
    return "" if form == "plain" else f"-{form}"


def cmake_file(count, form, file_names):
    suffix = suffix_of(form)
    gtest_libraries = "GTest::gtest_main GTest::gmock" if form in GMOCK_FORMS else "GTest::gtest_main"
    quor_sources = "\n".join(f"  quor/{name}" for name in file_names)
    gtest_sources = "\n".join(f"  gtest/{name}" for name in file_names)
    return f"""# Generated by bench/registration/synthetic_suite.py: {count} tests ({form}) in {len(file_names)} files.
add_library(synthetic-body{suffix}-{count} OBJECT body.cpp)

add_executable(synthetic-quor{suffix}-{count}
  quor/main.cpp
{quor_sources}
)
target_include_directories(synthetic-quor{suffix}-{count} PRIVATE ${{CMAKE_CURRENT_SOURCE_DIR}})
target_link_libraries(synthetic-quor{suffix}-{count} PRIVATE synthetic-body{suffix}-{count} quor-harness)

add_executable(synthetic-gtest{suffix}-{count}
{gtest_sources}
)
target_include_directories(synthetic-gtest{suffix}-{count} PRIVATE ${{CMAKE_CURRENT_SOURCE_DIR}})
target_link_libraries(synthetic-gtest{suffix}-{count} PRIVATE synthetic-body{suffix}-{count} {gtest_libraries})
"""


def write_if_changed(path, text):
    # An unchanged file keeps its time, so that a build already made stays up to date.
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def write_suite(directory, count, files, form, rows, seed):
    per_definition = FORMS[form][0] or rows
    definitions = [(number, list(range(number * per_definition,
                                       min(count, (number + 1) * per_definition))))
                   for number in range(-(-count // per_definition))]
    width = max(6, len(str(len(definitions) - 1)))
    random.Random(seed).shuffle(definitions)
    files = min(files, len(definitions))
    file_names = [f"t{index:04}.cpp" for index in range(files)]
    for part in ("quor", "gtest"):
        (directory / part).mkdir(parents=True, exist_ok=True)
    for index, name in enumerate(file_names):
        dealt = definitions[index::files]
        write_if_changed(directory / "quor" / name, quor_file(form, dealt, width))
        write_if_changed(directory / "gtest" / name, gtest_file(form, dealt, width))
    write_if_changed(directory / "quor" / "main.cpp", QUOR_MAIN)
    write_if_changed(directory / "body.hpp", BODY_HPP)
    write_if_changed(directory / "checked.hpp", CHECKED_HPP)
    write_if_changed(directory / "body.cpp", BODY_CPP)
    write_if_changed(directory / "CMakeLists.txt", cmake_file(count, form, file_names))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tests", type=int, required=True)
    parser.add_argument("--files", type=int, required=True)
    parser.add_argument("--form", choices=sorted(FORMS), default="plain")
    parser.add_argument("--rows", type=int, default=10, help="rows of each table (form table)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("directory", type=pathlib.Path)
    arguments = parser.parse_args()
    if arguments.tests < 1 or not 1 <= arguments.files <= min(arguments.tests, 10_000):
        parser.error("needs at least one test, and between one file and one file per test "
                     "(at most 10,000 files)")
    if arguments.rows < 1:
        parser.error("a table has at least one row")
    write_suite(arguments.directory, arguments.tests, arguments.files, arguments.form,
                arguments.rows, arguments.seed)


if __name__ == "__main__":
    main()
