#include "base/core/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace base::core {
namespace {

struct EnvironmentCase
{
    const char* name;
    const char* value; // null: not set
    const char* expected;
    bool found;
};

class Environment : public ::testing::TestWithParam<EnvironmentCase>
{
};

TEST_P(Environment, ReadsTheVariable)
{
    const EnvironmentCase& c = GetParam();
    if (c.value)
        setenv(c.name, c.value, 1);
    else
        unsetenv(c.name);

    bool found = !c.found;
    EXPECT_EQ(getEnvironmentVariable(c.name, &found), String(c.expected));
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(getEnvironmentVariable(c.name), String(c.expected));
    EXPECT_EQ(getEnvironmentVariable(c.name, String("fallback")), String(c.found ? c.expected : "fallback"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Environment,
    ::testing::Values(EnvironmentCase{"TENVOL_TEST_SET", "true", "true", true},
                      EnvironmentCase{"TENVOL_TEST_UNSET", nullptr, "", false},
                      // set to the empty text: found, and the default form does not take the default
                      EnvironmentCase{"TENVOL_TEST_EMPTY", "", "", true},
                      EnvironmentCase{"TENVOL_TEST_UTF8", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC",
                                      "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", true},
                      // not UTF-8: every byte becomes the code point of its value instead of an error
                      EnvironmentCase{"TENVOL_TEST_LATIN1", "caf\xE9", "caf\xC3\xA9", true}));

} // namespace
} // namespace base::core
