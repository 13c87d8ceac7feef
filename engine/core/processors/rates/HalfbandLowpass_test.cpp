#include "engine/core/processors/rates/HalfbandLowpass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace engine {
namespace {

TEST(HalfbandLowpass, PassesAConstantAtUnityAfterSettling)
{
    HalfbandLowpass lowpass(256);
    std::vector<float> frames(2 * 256);
    for (std::int32_t slice = 0; slice < 20; ++slice) {
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = i % 2 ? -0.5f : 1.0f;
        lowpass.process(256, frames.data(), 2);
    }
    EXPECT_NEAR(frames[510], 1.0f, 1e-5f);
    EXPECT_NEAR(frames[511], -0.5f, 1e-5f);
}

// Every channel of a mono, stereo or four-channel signal is filtered on its own: channel c of the
// wide signal equals the mono signal of that channel through a lowpass of its own, and a mono user
// reads and writes nothing past its frames (the buffer is exactly its size).
TEST(HalfbandLowpass, FiltersEachChannelOnItsOwn)
{
    const std::int32_t frames = 300;
    const auto tone = [](std::int32_t i, std::int32_t c) {
        return std::sin(0.05f * float(i * (c + 1))) + float(c);
    };
    for (std::int32_t channels : {2, 4}) {
        HalfbandLowpass wide(128); // in pieces of 128 frames
        std::vector<float> data(std::size_t(frames * channels));
        for (std::int32_t i = 0; i < frames; ++i)
            for (std::int32_t c = 0; c < channels; ++c)
                data[std::size_t(i * channels + c)] = tone(i, c);
        wide.process(frames, data.data(), channels);
        for (std::int32_t c = 0; c < channels; ++c) {
            HalfbandLowpass mono(frames);
            auto single = std::make_unique<float[]>(frames);
            for (std::int32_t i = 0; i < frames; ++i)
                single[i] = tone(i, c);
            mono.process(frames, single.get(), 1);
            for (std::int32_t i = 0; i < frames; ++i)
                ASSERT_EQ(data[std::size_t(i * channels + c)], single[i]) << channels << " " << c << " " << i;
        }
    }
}

} // namespace
} // namespace engine
