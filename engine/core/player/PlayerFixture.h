#pragma once
// Fixtures of the audio player tests: a WAV file of a given signal, a media manager with the queue
// stopped (every media job and block load runs on its poster), a note over the file, and a player
// run slice by slice into one long recording.
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/files/WaveFixture.h"
#include "engine/core/files/WaveSampleFile.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/media/StreamFixture.h"
#include "engine/core/player/AudioPlayerProcessor.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/runtime/EngineServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace engine::testing {

// A float WAV file whose sample (frame, channel) is value(frame, channel).
inline base::core::String writeFile(const std::filesystem::path& path, std::int64_t frames,
                                    std::int32_t channels, std::int32_t rate,
                                    const std::function<float(std::int64_t, std::int32_t)>& value)
{
    WaveSampleFile file;
    file.setFormat({0, Float32, channels, rate});
    const auto name = base::core::String::fromUtf8(path.c_str());
    file.open(name, WaveSampleFile::write);
    std::vector<float> samples(std::size_t(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (std::int32_t c = 0; c < channels; ++c)
            samples[std::size_t(f * channels + c)] = value(f, c);
    EXPECT_TRUE(file.writeInterleaved(samples.data(), frames));
    file.close();
    return name;
}

inline float sine(double hz, double rate, std::int64_t frame)
{
    return float(0.5 * std::sin(2 * std::numbers::pi * hz * double(frame) / rate));
}

// The note's fields, set by the test.
struct TestNote final : AudioNoteSource
{
    SampleStream* stream() const override { return stream_; }
    std::int32_t warpMode() const override { return mode; }
    std::int32_t warpGrainSize() const override { return grainSize; }
    std::int32_t preserveOnsetsMode() const override { return onsetMode; }
    bool previewOnsets() const override { return preview; }
    bool reverse() const override { return reversed; }
    double sampleStartTime() const override { return sampleStart; }
    std::int32_t warpMarkerCount() const override { return std::int32_t(markers.size()); }
    WarpMarker warpMarker(std::int32_t index) const override { return markers[std::size_t(index)]; }
    std::int32_t onsetCount() const override { return std::int32_t(onsets.size()); }
    double onsetTime(std::int32_t index) const override { return onsets[std::size_t(index)]; }

    SampleStream* stream_ = nullptr;
    std::int32_t mode = AudioNoteSource::raw;
    std::int32_t grainSize = 1;
    std::int32_t onsetMode = AudioNoteSource::onsetsOff;
    bool preview = false;
    bool reversed = false;
    double sampleStart = 0;
    std::vector<WarpMarker> markers;
    std::vector<double> onsets;
};

// One file behind a media item of a stopped-queue manager.
struct LoadedFile
{
    explicit LoadedFile(const base::core::String& path)
    {
        handle = manager.acquireSampleMediaItem(path, 0);
        stream = handle->item->getStream();
    }
    ~LoadedFile() { manager.releaseReference(handle); }

    MediaManager manager;
    MediaItemReference* handle = nullptr;
    SampleStream* stream = nullptr;
};

// A player at an output rate, run in slices of `block` frames at a tempo (playing), its output
// appended to left and right; with the settings of `services` when given, and in `work` shared
// with other players when given.
struct PlayerRun
{
    PlayerRun(std::int32_t rate, std::int32_t block, double tempo = 120,
              const EngineServices* services = nullptr,
              std::shared_ptr<AudioPlayerProcessor::Work> work = nullptr)
        : player(testsupport::recordOf({PortKind::note}, {PortKind::audioStereo}, 0, {rate, block, services}),
                 {}, std::move(work)),
          context(testsupport::contextOf(block, rate))
    {
        context.isPlaying = true;
        context.tempo = tempo;
        context.secondsPerBeat = 60 / tempo;
        context.beatsPerSample = tempo / 60 / rate;
        context.beatsInSlice = block * context.beatsPerSample;
        player.connectInport(0, &notes.port);
    }
    // Runs slices until `frames` more frames are recorded; events go into the first slice only.
    void run(std::int64_t frames, std::initializer_list<testsupport::TestNote> events = {})
    {
        notes.events(events);
        for (std::int64_t done = 0; done < frames; done += context.frames) {
            player.process(context);
            notes.events({});
            const AudioBuffer& out = testsupport::outputOf(player);
            for (std::int32_t i = 0; i < context.frames; ++i) {
                left.push_back(testsupport::sampleOf(out, i, 0));
                right.push_back(testsupport::sampleOf(out, i, 1));
            }
            context.beatPosition += context.beatsInSlice;
        }
    }

    testsupport::NoteSource notes;
    AudioPlayerProcessor player;
    BlockContext context;
    std::vector<float> left;
    std::vector<float> right;
};

// The frequency of the strongest partial between 100 Hz and 2 kHz, to 0.1 Hz: Hann-windowed Goertzel
// magnitudes on a 1 Hz grid, then refined around the peak.
inline double peakFrequency(const std::vector<float>& x, std::size_t from, std::size_t count, double rate)
{
    std::vector<double> w(count);
    for (std::size_t i = 0; i < count; ++i)
        w[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(count)));
    const auto power = [&](double hz) {
        const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
        double s1 = 0;
        double s2 = 0;
        for (double v : w) {
            const double s = v + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    };
    double best = 100;
    double bestPower = -1;
    for (double hz = 100; hz <= 2000; hz += 1) {
        const double p = power(hz);
        if (p > bestPower)
            bestPower = p, best = hz;
    }
    const double centre = best;
    for (double hz = centre - 1; hz <= centre + 1; hz += 0.1) {
        const double p = power(hz);
        if (p > bestPower)
            bestPower = p, best = hz;
    }
    return best;
}

} // namespace engine::testing
