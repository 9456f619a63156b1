// The junit report's text: a test's name split into class name and name, and captured
// output and attributes escaped as XML asks.

#include <string>

#include <gtest/gtest.h>

#include "junit_support.hpp"
#include "quor/harness/testing/printable.hpp"
#include "report/junit_reporter.hpp"
#include "report/xml_text.hpp"

namespace {

using junit_testing::fffd;

// Checks two text steps of the report on their own, without running a test: dividing a full name
// into module path and function, and escaping text for an element's content or an attribute. Each
// case holds an input with the results expected for it, and the test body calls the functions and
// compares.
struct SplitCase {
    std::string full_name;
    std::string module_path;
    std::string function;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.full_name;
}

class SplitName : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitName, GivesTheModulePathAsClassName) {
    const auto split = quor_harness::split_name(GetParam().full_name);
    EXPECT_EQ(split.module_path, GetParam().module_path);
    EXPECT_EQ(split.function, GetParam().function);
}

// The split is at the last "::", so "diagnostic::tests::randomized_gelu" keeps "diagnostic::tests"
// together. Without a separator the module path is empty, and after a trailing one the function
// is.
INSTANTIATE_TEST_SUITE_P(JunitReport, SplitName,
                         testing::Values(SplitCase{"diagnostic::tests::randomized_gelu",
                                                   "diagnostic::tests", "randomized_gelu"},
                                         SplitCase{"tests::a", "tests", "a"},
                                         SplitCase{"a", "", "a"}, SplitCase{"a::", "a", ""}));

struct XmlCase {
    std::string text;
    std::string content;
    std::string attribute;
};

// The inputs hold control characters and invalid UTF-8, so they are made printable before they
// reach the test log.
void PrintTo(const XmlCase& c, std::ostream* os) {
    *os << quor_harness_testing::printable(c.text);
}

class XmlText : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlText, EscapesMarkupAndReplacesWhatXmlForbids) {
    EXPECT_EQ(quor_harness::xml_text(GetParam().text), GetParam().content);
    EXPECT_EQ(quor_harness::xml_attribute(GetParam().text), GetParam().attribute);
}

// In "l1\nl2\tt\r" only the carriage return becomes a reference in content, because an XML parser
// would read a bare one as a line feed. In an attribute the newline and tab need references too,
// or they would be read as spaces. The control case gives its length, 7, because its first byte is
// NUL; 0x7f is allowed and stays. The cut-off sequence "\xe2\x82" becomes one replacement
// character, not two.
INSTANTIATE_TEST_SUITE_P(
    JunitReport, XmlText,
    testing::Values(XmlCase{"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d",
                            "a &lt; b &amp;&amp; c &gt; d"},
                    XmlCase{"]]> \"q\" 'a'", "]]&gt; \"q\" 'a'", "]]&gt; &quot;q&quot; 'a'"},
                    XmlCase{"l1\nl2\tt\r", "l1\nl2\tt&#13;", "l1&#10;l2&#9;t&#13;"},
                    XmlCase{std::string("\0\x01\x08\x0b\x0c\x1f\x7f", 7),
                            fffd + fffd + fffd + fffd + fffd + fffd + "\x7f",
                            fffd + fffd + fffd + fffd + fffd + fffd + "\x7f"},
                    XmlCase{"\xEF\xBF\xBE\xEF\xBF\xBF \xEF\xBF\xBD", fffd + fffd + " " + fffd,
                            fffd + fffd + " " + fffd},
                    XmlCase{"bad \xff end \xe2\x82", "bad " + fffd + " end " + fffd,
                            "bad " + fffd + " end " + fffd},
                    XmlCase{"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
                            "caf\xC3\xA9 \xF0\x9F\x98\x80"}));

}  // namespace
