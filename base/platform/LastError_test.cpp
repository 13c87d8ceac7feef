/*
 * Checks the text for a known error, for 0 and for a number without a name, which must still give
 * some text.
 */
#include "base/core/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace base::core {
namespace {

TEST(LastErrorTest, TextOfTheCurrentError)
{
    errno = ENOENT;
    EXPECT_EQ(lastErrorText().toUtf8(), std::strerror(ENOENT));
    errno = 0;
    EXPECT_EQ(lastErrorText().toUtf8(), std::strerror(0));
    errno = 99999;
    EXPECT_FALSE(lastErrorText().isEmpty());
}

} // namespace
} // namespace base::core
