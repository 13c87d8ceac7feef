#pragma once
// Fixtures of the sampler tests: a WAV file of a given signal, a media manager with its queue
// stopped (every job and block load runs on its poster), a single-sample resource node over the
// file, and a sample player voice run slice by slice into one long stereo recording.

#include "engine/core/files/WaveFixture.h"
#include "engine/core/files/WaveSampleFile.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/mirror/sampling/SamplePlayerProcessor.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

#include "base/core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kvl::mirror::testsupport {

using engine::testing::TempFolder;
using engine::testsupport::atFrame;

// A float WAV file whose sample (frame, channel) is value(frame, channel).
inline base::core::String writeWave(const std::filesystem::path& path, std::int64_t frames,
                                    std::int32_t channels, std::int32_t rate,
                                    const std::function<double(std::int64_t, std::int32_t)>& value)
{
    engine::WaveSampleFile file;
    file.setFormat({0, engine::Float32, channels, rate});
    const auto name = base::core::String::fromUtf8(path.c_str());
    file.open(name, engine::WaveSampleFile::write);
    std::vector<float> samples(std::size_t(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (std::int32_t c = 0; c < channels; ++c)
            samples[std::size_t(f * channels + c)] = float(value(f, c));
    EXPECT_TRUE(file.writeInterleaved(samples.data(), frames));
    file.close();
    return name;
}

inline engine::NoteTriggerEvent noteOn(std::int32_t frame, std::int32_t key, std::int32_t velocity = 100)
{
    return {atFrame(frame), 1, std::uint8_t(key), std::uint8_t(velocity), 0};
}

inline engine::NoteTriggerEvent noteOff(std::int32_t frame, std::int32_t key)
{
    return {atFrame(frame), 0, std::uint8_t(key), 0, 0};
}

// A sample player voice over one single-sample resource: its six inports fed by the test, run in
// slices of `block` frames at the engine rate, the output appended to left and right and the
// activity events of each slice kept.
struct SamplerVoice
{
    SamplerVoice(const base::core::String& path, kvl::mirror::SingleSampleSettings settings,
                 std::int32_t rate, std::int32_t block)
        : node(std::make_unique<kvl::mirror::SingleSampleResourceNode>(
              nullptr, settings, &media, path.isEmpty() ? nullptr : media.acquireSampleMediaItem(path, 0),
              nullptr)),
          player(std::make_unique<SamplePlayerProcessor>(engine::testsupport::recordOf(
              {engine::PortKind::pointerParameter, engine::PortKind::noteTrigger, engine::PortKind::audioMono,
               engine::PortKind::audioMono, engine::PortKind::audioMono, engine::PortKind::audioMono},
              {engine::PortKind::audioStereo, engine::PortKind::boolParameter}, 0, {rate, block}))),
          rate(rate), block(block)
    {
        resource.events({{0, node->getSamplerResourceData()}});
        pitch.constant({0});
        startOffset.constant({0});
        loopStartOffset.constant({0});
        loopLength.constant({1});
        player->connectInport(0, &resource.port);
        player->connectInport(1, &triggers);
        player->connectInport(2, &pitch.port);
        player->connectInport(3, &startOffset.port);
        player->connectInport(4, &loopStartOffset.port);
        player->connectInport(5, &loopLength.port);
        activity.reserve(64);
    }
    ~SamplerVoice()
    {
        player.reset(); // lets its prime location go before the stream's item
        node.reset();
    }

    // One slice of `frames` frames (at most the block) with these triggers.
    void slice(std::initializer_list<engine::NoteTriggerEvent> notes = {}, std::int32_t frames = -1)
    {
        frames = frames < 0 ? block : frames;
        auto& buffer = triggers.writable<engine::NoteTriggerEvent>();
        buffer.clear();
        for (const engine::NoteTriggerEvent& e : notes)
            buffer.push(e);
        player->process(engine::testsupport::contextOf(frames, rate));
        const engine::AudioBuffer& out = engine::testsupport::outputOf(*player);
        for (std::int32_t i = 0; i < frames; ++i) {
            left.push_back(engine::testsupport::sampleOf(out, i, 0));
            right.push_back(engine::testsupport::sampleOf(out, i, 1));
        }
        // Copied into the room reserved at construction: a slice of the test allocates nothing.
        const auto* events = static_cast<const engine::EventBuffer<engine::BoolEvent>*>(
            engine::resolvedEventBuffer(player->getOutport(1)));
        activity.assign(events->begin(), events->end());
        resource.carry();
    }
    // Slices until `frames` more frames are recorded; the triggers go to the first.
    void run(std::int64_t frames, std::initializer_list<engine::NoteTriggerEvent> notes = {})
    {
        for (bool first = true; frames > 0; first = false) {
            const auto n = std::int32_t(std::min<std::int64_t>(frames, block));
            if (first)
                slice(notes, n);
            else
                slice({}, n);
            frames -= n;
        }
    }

    engine::MediaManager media;
    std::unique_ptr<kvl::mirror::SingleSampleResourceNode> node;
    engine::testsupport::ParameterSource<engine::PointerEvent<void>> resource{
        engine::PortKind::pointerParameter};
    engine::EventOutport triggers{engine::PortKind::noteTrigger, 64};
    engine::testsupport::AudioSource pitch{4096, 1};
    engine::testsupport::AudioSource startOffset{4096, 1};
    engine::testsupport::AudioSource loopStartOffset{4096, 1};
    engine::testsupport::AudioSource loopLength{4096, 1};
    std::unique_ptr<SamplePlayerProcessor> player;
    std::int32_t rate;
    std::int32_t block;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<engine::BoolEvent> activity;
};

} // namespace kvl::mirror::testsupport