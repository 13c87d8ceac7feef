/*
 * Checks the text form against a table of GUIDs, covering leading zeros, lower-case digits and the
 * hyphen after the second of the last eight bytes.
 */
#include "base/core/Guid.h"

#include <gtest/gtest.h>

namespace base::core {
namespace {

TEST(Guid, TextFormHasTheFieldsInOrderInLowerCase)
{
    // The last case has eight different final bytes, so a swapped pair would show.
    const struct
    {
        Guid guid;
        const char* text;
    } cases[] = {
        {{1, 0, 0, {}}, "00000001-0000-0000-0000-000000000000"},
        // The wave format's PCM sub-format.
        {{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
         "00000001-0000-0010-8000-00aa00389b71"},
        {{0xFFFFFFFF, 0xABCD, 0xEF01, {1, 2, 3, 4, 5, 6, 7, 0xFE}}, "ffffffff-abcd-ef01-0102-0304050607fe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guidToString(c.guid).toUtf8(), c.text);
}

} // namespace
} // namespace base::core
