/*
 * Checks the mixer channel's gain stage through a fixture that wires a processor to sources for
 * signal, volume, pan and mode, and processes one block of 64 frames. A test changes the sources
 * it cares about, calls crossfade() if it wants the crossfader, then calls run() and compares the
 * output with gains worked out by hand. The fader position travels in the block context rather
 * than through an inport, so run() hands it over for each block.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/routing/MixerModuleProcessor.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using namespace testsupport;

constexpr std::int32_t frames = 64;

// Starts neutral, with volume 1 and a constant pan of 0, so that a test sees only the gains it
// sets. Inport 3 stays unconnected until crossfade() is called.
struct Mixer
{
    explicit Mixer(PortKind input = PortKind::audioStereo, PortKind output = PortKind::audioStereo)
        : mixer(
              recordOf({input, PortKind::audioMono, PortKind::audioMono, PortKind::intParameter}, {output})),
          in(frames, audioChannels(input)), volume(frames, 1), pan(frames, 1), mode(PortKind::intParameter),
          fader(frames, 1)
    {
        // The channels lie 0.5 apart and rise by 0.01 a frame, so swapped channels or a shifted
        // frame show up: frame 10 holds 0.35 and -0.15.
        in.fill([](std::int32_t i, std::int32_t c) { return 0.25f + 0.01f * i - 0.5f * c; });
        volume.constant({1});
        pan.constant({0});
        mixer.connectInport(0, &in.port);
        mixer.connectInport(1, &volume.port);
        mixer.connectInport(2, &pan.port);
    }
    // Connecting inport 3 makes the processor choose its routine again, so this has to come before
    // run().
    void crossfade(std::int32_t m, float x)
    {
        mode.events({{0, m}});
        mixer.connectInport(3, &mode.port);
        fader.constant({x});
    }
    const AudioBuffer& run()
    {
        BlockContext context = contextOf(frames);
        context.crossfadeBuffer = fader.port.buffer();
        mixer.processFunction()(context);
        return outputOf(mixer);
    }

    MixerModuleProcessor mixer;
    AudioSource in, volume, pan;
    IntSource mode;
    AudioSource fader;
};

TEST(MixerModule, PanLawGains)
{
    EXPECT_NEAR(MixerModuleProcessor::panGain(1), 1.000156f, 1e-6);
    EXPECT_EQ(MixerModuleProcessor::panGain(0), 0.0f);
    EXPECT_NEAR(MixerModuleProcessor::panGain(2), 1.6396f, 1e-4);
}

TEST(MixerModule, ConstantZeroInputGivesConstantZero)
{
    for (const PortKind input : {PortKind::audioMono, PortKind::audioStereo}) {
        Mixer m(input);
        m.in.constant({0, 0});
        // Volume moves and pan is off centre, so a constant result shows that the signal alone
        // decides.
        m.volume.fill([](std::int32_t i, std::int32_t) { return float(i); });
        m.pan.constant({0.7f});
        m.crossfade(1, 0.3f);
        const AudioBuffer& out = m.run();
        // Stride 0 marks a constant, whose value is checked over constantFloats entries instead of
        // once per frame.
        EXPECT_EQ(out.stride, 0);
        for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
            EXPECT_EQ(out.data()[i], 0.0f);
    }
}

// Frame by frame against the law: out = in × volume × g(1 ∓ pan) × crossfade gain.
TEST(MixerModule, StereoCases)
{
    const struct
    {
        const char* name;
        bool panSignal; // a pan signal of 0 instead of the constant 0
        float panValue;
        float leftGain, rightGain;
    } cases[] = {
        {"centre constant: exactly the volume", false, 0, 1, 1},
        {"centre signal: the law's 1.000156", true, 0, 1.000156f, 1.000156f},
        {"hard right", true, 1, 0, 1.6396f},
        {"hard left constant", false, -1, 1.6396f, 0},
    };
    for (const auto& c : cases) {
        Mixer m;
        m.volume.constant({0.5f});
        if (c.panSignal)
            m.pan.fill([&](std::int32_t, std::int32_t) { return c.panValue; });
        else
            m.pan.constant({c.panValue});
        const AudioBuffer& out = m.run();
        ASSERT_EQ(out.stride, 2) << c.name;
        for (std::int32_t i = 0; i < frames; ++i) {
            // The exact comparison is needed because the tolerance below would let a gain of
            // 1.000156 pass: on the largest left sample, 0.88 x 0.5 = 0.44, it differs by only
            // 0.00007.
            if (c.leftGain == 1) {
                ASSERT_EQ(sampleOf(out, i, 0), m.in.at(i, 0) * 0.5f) << c.name;
            }
            ASSERT_NEAR(sampleOf(out, i, 0), m.in.at(i, 0) * 0.5f * c.leftGain, 1e-4) << c.name << " " << i;
            ASSERT_NEAR(sampleOf(out, i, 1), m.in.at(i, 1) * 0.5f * c.rightGain, 1e-4) << c.name << " " << i;
        }
    }
}

// The expected gains follow min(1, 1.5 d²) with d = 1 + s x. Side B at -0.5 has d = 0.5 and gain
// 0.375; at -0.1835 d² is just over 2/3, the point where the gain reaches 1. Mode 1 ignores the
// fader.
TEST(MixerModule, CrossfadeSides)
{
    const struct
    {
        std::int32_t mode;
        float fader;
        float gain;
    } cases[] = {
        {2, -1, 0}, {2, 0, 1},       {2, -0.1835f, 1}, {2, -0.5f, 0.375f},
        {0, 1, 0},  {0, 0.1835f, 1}, {0, -1, 1},       {1, 1, 1},
    };
    for (const PortKind input : {PortKind::audioStereo, PortKind::audioMono}) {
        for (const auto& c : cases) {
            Mixer m(input);
            // A pan signal of 0, unlike a constant 0, keeps the pan law's 1.000156 in play for
            // mode 1 too, so one expected value serves every case.
            m.pan.fill([](std::int32_t, std::int32_t) { return 0.0f; });
            m.crossfade(c.mode, c.fader);
            const AudioBuffer& out = m.run();
            const float law = MixerModuleProcessor::panGain(1);
            for (std::int32_t i = 0; i < frames; ++i) {
                ASSERT_NEAR(sampleOf(out, i, 0), m.in.at(i, 0) * law * c.gain, 1e-5)
                    << c.mode << " " << c.fader;
                // A mono input feeds both output sides from its only channel.
                const float right = m.in.at(i, input == PortKind::audioMono ? 0 : 1);
                ASSERT_NEAR(sampleOf(out, i, 1), right * law * c.gain, 1e-5) << c.mode << " " << c.fader;
            }
        }
    }
}

TEST(MixerModule, RoutineFollowsTheCrossfadeConnection)
{
    Mixer m;
    m.mixer.attach(nullptr);
    const ProcessFunction stereo = m.mixer.processFunction();
    // Side B with the fader at -1 has d = 0, which turns the first sample from 0.25 into 0.
    m.crossfade(2, -1);
    EXPECT_NE(m.mixer.processFunction(), stereo);
    EXPECT_EQ(m.run().data()[0], 0.0f);
    m.mixer.connectInport(3, nullptr);
    EXPECT_EQ(m.mixer.processFunction(), stereo);
    // With volume 1 and a constant centre pan the plain multiplication returns the input exactly.
    EXPECT_EQ(m.run().data()[0], m.in.at(0, 0));
}

// Asks getProcessFunction() directly, so each answer reflects the connections made so far. One
// source serves all three inports because only being connected counts here.
TEST(MixerModule, RunsOnlyWithSignalVolumeAndPan)
{
    MixerModuleProcessor mixer(recordOf({PortKind::audioStereo}, {PortKind::audioStereo}));
    AudioSource source(frames, 1);
    EXPECT_TRUE(mixer.getProcessFunction().isNone());
    mixer.connectInport(0, &source.port);
    mixer.connectInport(1, &source.port);
    EXPECT_TRUE(mixer.getProcessFunction().isNone());
    mixer.connectInport(2, &source.port);
    EXPECT_FALSE(mixer.getProcessFunction().isNone());
}

// Other output channel counts are written channel by channel, within the buffer: even channels
// take the left side's gain, odd ones the right's.
TEST(MixerModule, OtherOutputLayoutsWriteEachChannel)
{
    const struct
    {
        PortKind input, output;
    } cases[] = {{PortKind::audioStereo, PortKind::audioMono},
                 {PortKind::audioMono, PortKind::audioQuad},
                 {PortKind::audioQuad, PortKind::audioStereo}};
    for (const auto& c : cases) {
        Mixer m(c.input, c.output);
        // Pan 1 gives the weights 0 and 2, hence gains 0 and 1.6396. Fader 0 on side B gives
        // min(1, 1.5) = 1 and leaves them alone.
        m.pan.constant({1});
        m.crossfade(2, 0);
        const AudioBuffer& out = m.run();
        const std::int32_t channels = audioChannels(c.output);
        ASSERT_EQ(out.stride, channels);
        for (std::int32_t i = 0; i < frames; ++i) {
            for (std::int32_t ch = 0; ch < channels; ++ch) {
                // An output channel the input lacks reads channel 0, so mono into quad is heard on
                // channels 1 and 3; quad into stereo uses only the first two.
                const float in = m.in.at(i, ch < audioChannels(c.input) ? ch : 0);
                ASSERT_NEAR(sampleOf(out, i, ch), in * (ch % 2 ? 1.6396f : 0.0f), 1e-4) << i << " " << ch;
            }
        }
    }
}

} // namespace
} // namespace engine
