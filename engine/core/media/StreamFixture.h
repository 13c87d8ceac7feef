#pragma once

// Sample files for the stream tests: every frame of every channel holds its own value.
#include "engine/core/files/WaveFixture.h"
#include "engine/core/files/WaveSampleFile.h"

#include "base/core/String.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace engine::testing {

inline float frameValue(std::int64_t frame, std::int32_t channel)
{
    return float((frame * 7 + channel * 3) % 20011) / 20011.0f - 0.5f;
}

inline base::core::String nativePath(const std::filesystem::path& path)
{
    return base::core::String::fromUtf8(path.c_str());
}

// A 32-bit float file of frames frames whose samples are frameValue.
inline base::core::String writeSignalFile(const std::filesystem::path& path, std::int64_t frames,
                                          std::int32_t channels = 2, std::int32_t rate = 48000)
{
    WaveSampleFile file;
    file.setFormat({0, Float32, channels, rate});
    file.open(nativePath(path), WaveSampleFile::write);
    std::vector<float> samples(std::size_t(channels) * 4096);
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t n = std::min<std::int64_t>(4096, frames - done);
        for (std::int64_t f = 0; f < n; ++f)
            for (std::int32_t c = 0; c < channels; ++c)
                samples[std::size_t(f * channels + c)] = frameValue(done + f, c);
        EXPECT_TRUE(file.writeInterleaved(samples.data(), n));
        done += n;
    }
    file.close();
    return nativePath(path);
}

} // namespace engine::testing
