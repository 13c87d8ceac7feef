#include "engine/core/graph/BarPosition.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct Case
{
    BarPosition in;
    TimeSignature signature;
    BarPosition out;
};

TEST(BarPosition, CarriesTicksIntoBeatsAndBeatsIntoBars)
{
    const Case cases[] = {
        {{2, 3, 5}, {4, 4, 16}, {3, 0, 1}},     {{1, 0, -1}, {4, 4, 16}, {0, 3, 3}},
        {{0, 0, 0}, {4, 4, 16}, {0, 0, 0}},     {{0, -9, -9}, {4, 4, 16}, {-3, 0, 3}},
        {{5, 20, 100}, {3, 8, 48}, {17, 0, 4}}, // 6 ticks per beat
        {{0, 1, 7}, {7, 16, 8}, {0, 1, 7}},     // no whole tick per beat: ticks stay
        {{0, 9, 2}, {4, 0, 16}, {2, 1, 2}},     // zero denominator: ticks stay, beats carry
        {{4, 9, 2}, {0, 4, 16}, {4, 9, 2}},     // no beats per bar: beats stay
        {{4, 9, 9}, {-3, 4, 16}, {4, 11, 1}},
    };
    for (const Case& c : cases) {
        const BarPosition out = normalizeBarPosition(c.in, c.signature);
        EXPECT_EQ(out, c.out) << c.in.bar << " " << c.in.beat << " " << c.in.tick << " -> " << out.bar << " "
                              << out.beat << " " << out.tick;
    }
}

} // namespace
} // namespace engine
