#include "engine/core/media/MediaPath.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace engine {
namespace {

// Split at the last "?"; a tail that is not a plain decimal within a signed 64-bit number leaves
// the text whole, item 0, marked, never a wrong item or a wrapped one.
TEST(MediaPath, SplitsAtTheLastQuestionMarkAndTakesABadTailWhole)
{
    struct Case
    {
        const char* path;
        const char* file;
        std::int64_t offset;
        bool badOffset;
        bool namesMediaItem;
    } cases[] = {
        {"a.wav?3", "a.wav", 3, false, true},
        {"a.wav", "a.wav", 0, false, true},
        {"x?y/a.wav?12", "x?y/a.wav", 12, false, true},
        {"/s/bank.bin?0", "/s/bank.bin", 0, false, true},
        {"/s/bank.bin?007", "/s/bank.bin", 7, false, true},
        {"a.wav?99999999999", "a.wav", 99999999999, false, true},
        {"/s/bank.bin?9223372036854775807", "/s/bank.bin", INT64_MAX, false, true},
        {"/s/bank.bin?9223372036854775808", "/s/bank.bin?9223372036854775808", 0, true, false},
        {"a.wav?99999999999999999999999", "a.wav?99999999999999999999999", 0, true, false},
        {"a.wav?", "a.wav?", 0, true, false},
        {"a.wav?12x", "a.wav?12x", 0, true, false},
        {"a.wav?-1", "a.wav?-1", 0, true, false},
        {"a.wav?+1", "a.wav?+1", 0, true, false},
        {"a.wav? 5", "a.wav? 5", 0, true, false},
        {"x?y/a.wav", "x?y/a.wav", 0, true, false},
        {"?1024", "", 1024, false, false},
        {"", "", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const MediaPath split = splitMediaPath(base::core::String::fromUtf8(c.path));
        EXPECT_EQ(split.file.toUtf8(), c.file);
        EXPECT_EQ(split.offset, c.offset);
        EXPECT_EQ(split.badOffset, c.badOffset);
        EXPECT_EQ(split.namesMediaItem(), c.namesMediaItem);
    }
}

} // namespace
} // namespace engine
