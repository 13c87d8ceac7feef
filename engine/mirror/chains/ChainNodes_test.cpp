// The nodes of a track's signal path: mixer modules with their mute logic and sends, device chains
// with their running outports, the note merge and the instrument switch, the preview note player
// and the MIDI parameter container.

#include "engine/mirror/chains/DeviceChainMixerModuleNode.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/chains/SendModuleNode.h"
#include "engine/mirror/chains/TrackPartNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/analysis/IndicatorAtomNodes.h"
#include "engine/mirror/analysis/VuMeterNode.h"
#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/device/DeviceChainMeterNode.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/messages/kavel_core/PreviewNotePlayerLine.h"
#include "engine/mirror/parameters/MidiPassthroughValueAtomNode.h"
#include "engine/mirror/parameters/ParameterTestSupport.h"

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kvl::mirror::chain_test {

using engine::carriedEventTime;
using engine::NoteEvent;
using engine::PortKind;
using engine::testsupport::atFrame;
using engine::testsupport::AudioSource;
using engine::testsupport::BoolSource;
using engine::testsupport::NoteSource;

constexpr engine::ProcessingFormat format{48000, 32};

engine::BlockContext slice()
{
    return engine::testsupport::contextOf(format.blockSize, format.sampleRate);
}

void run(engine::Processable& node, std::int32_t slices = 1)
{
    for (std::int32_t i = 0; i < slices; ++i)
        if (!node.processFunction().isNone())
            node.processFunction()(slice());
}

// A frame of a port's audio as a reader sees it.
float sampleAt(const engine::Outport* port, std::int32_t frame, std::int32_t channel)
{
    const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(port);
    return buffer ? buffer->data()[frame * buffer->stride + channel] : -1.0f;
}

// A decimal parameter as its owner sees it: a constant mono level on outport 0.
class LevelStandIn : public ComponentNode
{
public:
    explicit LevelStandIn(float value) : ComponentNode(nullptr) { set(value); }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    void set(float v) { source.constant({v, v, v, v, v, v, v, v}); }
    AudioSource source{format.blockSize, 1};
};

// A boolean parameter as its owner sees it: the value at frame 0 of every slice.
class BoolStandIn : public ComponentNode
{
public:
    explicit BoolStandIn(bool on = false) : ComponentNode(nullptr) { set(on); }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    void set(bool on) { source.events({{atFrame(0), on}}); }
    void hold(bool on) { source.events({{carriedEventTime, on}}); }
    BoolSource source{PortKind::boolParameter};
};

// A channel: a mixer node on a constant stereo input, with stand-ins for its atoms.
struct MixerRig
{
    explicit MixerRig(bool mute = false, bool solo = false, bool mutedBySolo = false, std::int32_t delay = 0)
        : muteAtom(mute), node(nullptr, setupOf(solo, mutedBySolo, delay), nullptr)
    {
        input.constant({1.0f, 1.0f});
        node.connectInport(0, &input.port);
        node.setActive(true);
    }
    MixerSetup setupOf(bool solo, bool mutedBySolo, std::int32_t delay)
    {
        MixerSetup setup;
        setup.format = format;
        setup.volume = &volume;
        setup.pan = &pan;
        setup.mute = &muteAtom;
        setup.solo = solo;
        setup.mutedBySoloInPlace = mutedBySolo;
        setup.outputAlignmentDelay = delay;
        return setup;
    }
    SendModuleNode& addSend(float amount, bool preFader = false)
    {
        amounts.push_back(std::make_unique<LevelStandIn>(amount));
        SendSetup setup;
        setup.format = format;
        setup.amount = amounts.back().get();
        setup.preFader = preFader;
        auto* send = new SendModuleNode(nullptr, setup); // the send list owns it
        node.childInserted(0, send, std::int64_t(node.sendCount()));
        return *send;
    }

    AudioSource input{format.blockSize, 2};
    LevelStandIn volume{0.5f};
    LevelStandIn pan{0.0f};
    BoolStandIn muteAtom;
    std::vector<std::unique_ptr<LevelStandIn>> amounts;
    TrackMixerModuleNode node;
};

// Mute over (mute a, solo b, muted by solo c, solo as cue d), plain and with solo-as-cue.
TEST(MixerModuleNode, MuteTruthTableOfBothExpressions)
{
    for (std::int32_t row = 0; row < 16; ++row) {
        const bool a = row & 1, b = row & 2, c = row & 4, d = row & 8;
        for (const bool cue : {false, true}) {
            SCOPED_TRACE(testing::Message() << "a b c d " << a << b << c << d << (cue ? " cue" : " plain"));
            MixerRig rig(a, b, c);
            BoolStandIn soloAsCue(d);
            if (cue)
                rig.node.bindSoloAsCue(soloAsCue.getOutport(0));
            run(rig.node, 40); // past the 20 ms fade
            const bool expected = cue ? (!b || d) && (a || c) : !b && (a || c);
            EXPECT_EQ(rig.node.isMuted(), expected);
            // The channel's signal: 0.5 volume, centred pan, or silence.
            EXPECT_EQ(sampleAt(rig.node.getOutport(1), 31, 0), expected ? 0.0f : 0.5f);
            EXPECT_EQ(sampleAt(rig.node.getOutport(0), 31, 1), expected ? 0.0f : 0.5f);
        }
    }
}

TEST(MixerModuleNode, SoloAndMuteMessagesChangeTheMuteWhilePlaying)
{
    MixerRig rig(true);
    run(rig.node, 2);
    EXPECT_TRUE(rig.node.isMuted());
    const std::unique_ptr<engine::Arguments> yes(engine::Arguments::withBool(true));
    rig.node.applyAttribute(core::line::mixer_module::message::solo, yes.get());
    run(rig.node);
    EXPECT_FALSE(rig.node.isMuted());
    rig.node.bindSoloAsCue(&engine::silentStereoOutport()); // no events: d stays false
    BoolStandIn cue(true);
    rig.node.bindSoloAsCue(cue.getOutport(0));
    run(rig.node);
    EXPECT_TRUE(rig.node.isMuted()); // soloing no longer lifts the mute
}

TEST(MixerModuleNode, PanLawWeighsTheSides)
{
    MixerRig rig;
    rig.pan.set(0.5f);
    run(rig.node, 40);
    const float w = 1 - 0.5f;
    EXPECT_FLOAT_EQ(sampleAt(rig.node.getOutport(1), 5, 0), 0.5f * (1.18051207f * w - 0.180355996f * w * w));
    const float v = 1 + 0.5f;
    EXPECT_FLOAT_EQ(sampleAt(rig.node.getOutport(1), 5, 1), 0.5f * (1.18051207f * v - 0.180355996f * v * v));
}

TEST(MixerModuleNode, AfterDeactivationRunsUntilTheAlignmentDelayHasFlushed)
{
    MixerRig rig(false, false, false, 80);
    run(rig.node, 40);
    EXPECT_EQ(sampleAt(rig.node.getOutport(0), 0, 0), 0.5f);
    rig.node.setActive(false);
    std::int32_t slices = 0;
    while (!rig.node.processFunction().isNone() && slices < 20) {
        run(rig.node);
        ++slices;
    }
    // 80 frames of delay: the line empties within the third slice, the fourth finds it silent.
    EXPECT_GE(slices, 3);
    EXPECT_LE(slices, 4);
    EXPECT_TRUE(rig.node.processFunction().isNone());
}

TEST(SendModuleNode, TapsBeforeOrAfterTheFaderScalesAndFollowsTheChannelMute)
{
    MixerRig rig;
    SendModuleNode& send = rig.addSend(0.25f);
    EXPECT_TRUE(send.active());
    run(rig.node, 40);
    EXPECT_EQ(sampleAt(send.getOutport(0), 7, 0), 0.125f); // after the 0.5 fader
    const std::unique_ptr<engine::Arguments> yes(engine::Arguments::withBool(true));
    send.applyAttribute(core::line::send_module::message::preFaderResult, yes.get());
    run(rig.node);
    EXPECT_EQ(sampleAt(send.getOutport(0), 7, 0), 0.25f); // the mixer's input

    rig.muteAtom.set(true);
    run(rig.node, 40);
    EXPECT_EQ(sampleAt(send.getOutport(0), 31, 1), 0.0f);

    rig.node.setActive(false);
    SendModuleNode& late = rig.addSend(1.0f);
    EXPECT_FALSE(late.active());
    rig.node.relationCleared(0);
    EXPECT_EQ(rig.node.sendCount(), 0u);
    delete &send;
    delete &late;
}

// The alignment delay messages of a mixer and a send: a delay comes with the line built for it and
// the line let go travels back in its place; a delay without its line is refused.
TEST(MixerModuleNode, AlignmentDelaysTakeTheLineTheirMessageBrings)
{
    MixerRig rig;
    SendModuleNode& send = rig.addSend(1.0f);
    struct Target
    {
        const char* name;
        engine::EngineNode& node;
        std::int32_t message;
        engine::FixedDelayProcessor& delay;
    };
    const Target targets[] = {
        {"mixer", rig.node, core::line::mixer_module::message::outputAlignmentDelay, rig.node.outputDelay()},
        {"send", send, core::line::send_module::message::outputAlignmentDelay, send.outputDelay()},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        const std::unique_ptr<engine::Arguments> set(
            core::line::pack(std::int32_t{64}, chain_parts::stereoDelayLineFor(64)));
        t.node.applyAttribute(t.message, set.get());
        EXPECT_EQ(t.delay.delay(), 64);
        EXPECT_EQ(*chain_parts::handedOver<engine::DelayLine>(set->ownedObjectAt(1)),
                  nullptr); // none held before

        const std::unique_ptr<engine::Arguments> lineless(core::line::pack(
            std::int32_t{32}, static_cast<engine::OwnedObject*>(new engine::Handover<engine::DelayLine>)));
        t.node.applyAttribute(t.message, lineless.get());
        EXPECT_EQ(t.delay.delay(), 64);

        const std::unique_ptr<engine::Arguments> off(
            core::line::pack(std::int32_t{0}, chain_parts::stereoDelayLineFor(0)));
        t.node.applyAttribute(t.message, off.get());
        EXPECT_EQ(t.delay.delay(), 0);
        EXPECT_NE(*chain_parts::handedOver<engine::DelayLine>(off->ownedObjectAt(1)),
                  nullptr); // the old line
    }
    rig.node.relationCleared(core::line::mixer_module::relation::sends);
    delete &send;
}

// A device chain's mixer mutes its sends with the mute of the track mixer or track node its
// message names; a record of another kind is dropped; a null node unbinds, and the sends open.
TEST(DeviceChainMixerModuleNode, TheTrackMuteMessageBindsTheSendsMute)
{
    MixerRig muted(true);
    MixerRig open;
    LevelStandIn volume{1.0f};
    LevelStandIn pan{0.0f};
    BoolStandIn mute;
    MixerSetup setup;
    setup.format = format;
    setup.volume = &volume;
    setup.pan = &pan;
    setup.mute = &mute;
    DeviceChainMixerModuleNode mixer(nullptr, setup, nullptr, nullptr, nullptr);
    mixer.setActive(true);
    run(muted.node, 2);
    run(open.node, 2);
    struct Case
    {
        const char* name;
        engine::Arguments* message;
        bool muted;
    };
    const Case cases[] = {
        {"a muted track mixer", engine::Arguments::withNodeRef(&muted.node), true},
        {"an open one", engine::Arguments::withNodeRef(&open.node), false},
        {"the muted one again", engine::Arguments::withNodeRef(&muted.node), true},
        {"no node", engine::Arguments::withBool(false), true},
        {"unbound while muted", engine::Arguments::withNodeRef(nullptr), false},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<engine::Arguments> message(c.message);
        mixer.applyAttribute(core::line::device_chain_mixer_module::message::trackMute, message.get());
        run(mixer, 2);
        EXPECT_EQ(mixer.isMuted(), c.muted) << c.name;
    }
}

// --- Device chains

// A device's contents: audio out = audio in × scale + level; notes out = notes in.
class ContentsStandIn : public ComponentNode
{
public:
    ContentsStandIn(float scale, float level) : ComponentNode(nullptr), scale(scale), level(level) {}
    const engine::Outport* getOutport(std::int32_t port) override
    {
        if (port == 0)
            return &audio;
        return port == 1 ? &notes : nullptr;
    }
    void connectInport(std::int32_t port, const engine::Outport* outport) override
    {
        if (port == 0)
            audioIn.connect(outport);
        else if (port == 1)
            notesIn.connect(outport);
    }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&ContentsStandIn::process>(this);
    }
    void process(const engine::BlockContext& context)
    {
        ++runs;
        const engine::AudioBuffer* in = engine::resolvedAudioBuffer(audioIn.source());
        engine::AudioBuffer& out = *audio.buffer();
        out.stride = 2;
        for (std::int32_t f = 0; f < context.frames; ++f)
            for (std::int32_t c = 0; c < 2; ++c)
                out.data()[f * 2 + c] = (in ? in->data()[f * in->stride + c] : 0.0f) * scale + level;
        auto& o = notes.writable<NoteEvent>();
        o.clear();
        if (const auto* n = static_cast<const engine::EventBuffer<NoteEvent>*>(
                engine::resolvedEventBuffer(notesIn.source())))
            for (const NoteEvent& e : *n)
                o.push(e);
    }
    float scale;
    float level;
    std::int32_t runs = 0;
    engine::AudioInport audioIn;
    engine::EventInport notesIn;
    engine::AudioOutport audio{format.blockSize, 2};
    engine::EventOutport notes{PortKind::note, 64};
};

// A device of a chain with its contents and its on switch.
struct DeviceRig
{
    DeviceRig(float scale, float level, bool audio = true, bool notes = false, bool active = true,
              ComponentNode* meter = nullptr)
        : contents(scale, level), device(nullptr, format, audio, notes)
    {
        device.setOutputMeter(meter);
        device.syncFromParts(&enabled, nullptr, &contents, 0, active);
    }
    BoolStandIn enabled{true};
    ContentsStandIn contents;
    NativeDeviceNode device;
};

struct ChainRig
{
    explicit ChainRig(std::int32_t firstInstrument = -1, bool withPreview = false)
        : chain(nullptr, setupOf(firstInstrument, withPreview))
    {
        input.constant({1.0f, 1.0f});
        alternative.constant({3.0f, 3.0f});
    }
    DeviceChainSetup setupOf(std::int32_t firstInstrument, bool withPreview)
    {
        DeviceChainSetup setup;
        setup.format = format;
        setup.positionOfFirstInstrument = firstInstrument;
        setup.previewNotes = withPreview ? &preview : nullptr;
        setup.queue = &queue;
        setup.actionTarget = &actions;
        return setup;
    }
    DeviceRig& add(float scale, float level, bool audio = true, bool notes = false, bool active = true)
    {
        devices.push_back(std::make_unique<DeviceRig>(scale, level, audio, notes, active));
        chain.childInserted(0, &devices.back()->device, std::int64_t(chain.deviceCount()));
        return *devices.back();
    }
    // One slice; the enabled switches hold their value after the first.
    void step(std::int32_t slices = 1)
    {
        for (std::int32_t i = 0; i < slices; ++i) {
            run(chain);
            for (auto& d : devices)
                d->enabled.hold(true);
        }
    }
    ~ChainRig() { chain.relationCleared(0); } // the devices are the rig's

    AudioSource input{format.blockSize, 2};
    AudioSource alternative{format.blockSize, 2};
    PreviewNotePlayerNode preview{nullptr};
    EngineCommandQueue queue;
    parameter_tests::ActionLog actions;
    std::vector<std::unique_ptr<DeviceRig>> devices;
    DeviceChainNode chain;
};

TEST(DeviceChainNode, IdleChainForwardsItsInputWithoutARoutine)
{
    ChainRig rig;
    EXPECT_TRUE(rig.chain.isIdle());
    EXPECT_EQ(engine::resolvedAudioBuffer(rig.chain.getOutport(0)), engine::silentStereoOutport().buffer());
    rig.chain.connectInport(0, &rig.input.port);
    EXPECT_TRUE(rig.chain.isIdle());
    EXPECT_EQ(engine::resolvedAudioBuffer(rig.chain.getOutport(0)), rig.input.port.buffer());
    // Devices that are all off leave it idle too.
    rig.add(0.5f, 0, true, false, false);
    EXPECT_TRUE(rig.chain.isIdle());
    EXPECT_EQ(engine::resolvedAudioBuffer(rig.chain.getOutport(0)), rig.input.port.buffer());
}

TEST(DeviceChainNode, DevicesRunInSeriesAroundTheInstrumentSwitch)
{
    const struct
    {
        const char* name;
        std::int32_t firstInstrument;
        bool connectSwitch;
        // Devices: {scale, level, audio output, active}.
        std::vector<std::array<float, 4>> devices;
        float output;
        float preFx;
        std::int32_t runsOfFirst;
    } rows[] = {
        {"all devices off: the output is the input",
         -1,
         false,
         {{0.5f, 0, 1, 0}, {0.5f, 0, 1, 0}},
         1.0f,
         1.0f,
         0},
        {"a note device between two audio devices",
         -1,
         false,
         {{0.5f, 0, 1, 1}, {9, 9, 0, 1}, {0.5f, 0, 1, 1}},
         0.25f,
         1.0f,
         2},
        {"position -1 with select true: the alternative before the first device",
         -1,
         true,
         {{0.5f, 0, 1, 1}},
         1.5f,
         1.0f,
         2},
        {"the first instrument off: no switch", 0, true, {{0, 2, 1, 0}, {0.5f, 0, 1, 1}}, 0.5f, 1.0f, 0},
        {"the first instrument on: the alternative replaces its output",
         0,
         true,
         {{0, 2, 1, 1}, {0.5f, 0, 1, 1}},
         1.5f,
         3.0f,
         2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChainRig rig(row.firstInstrument);
        BoolStandIn select(true);
        for (const auto& d : row.devices)
            rig.add(d[0], d[1], d[2] != 0, d[2] == 0, d[3] != 0);
        rig.chain.connectInport(0, &rig.input.port);
        if (row.connectSwitch) {
            rig.chain.connectInport(3, &rig.alternative.port);
            rig.chain.connectInport(2, select.getOutport(0));
        }
        rig.chain.setInputActivity(true, false);
        rig.step(2);
        EXPECT_EQ(sampleAt(rig.chain.getOutport(0), 9, 0), row.output);
        EXPECT_EQ(sampleAt(rig.chain.preFxOutport(), 9, 1), row.preFx);
        EXPECT_EQ(rig.devices[0]->contents.runs, row.runsOfFirst);
    }
}

TEST(DeviceChainNode, PreviewAndInputNotesMergeAndOnlyNoteOnsAreReported)
{
    ChainRig rig(-1, true);
    NoteSource notes;
    rig.chain.connectInport(1, &notes.port);
    rig.chain.setInputActivity(false, true);
    const std::unique_ptr<engine::Arguments> on(engine::Arguments::withInt32(60));
    on->appendFloat(0.75f);
    rig.preview.applyAttribute(core::line::preview_note_player::message::startNote, on.get());
    notes.events({{0, 0, 60, 0.5f, 0, 0, 0, 0}});
    rig.step();
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;
    for (const NoteEvent& e : rig.chain.noteMerge().output())
        seen.emplace_back(e.kind, e.key);
    EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 60}, {1, 60}, {0, 60}}));

    // Reported only while observing, and only for note-ons.
    const std::unique_ptr<engine::Arguments> yes(engine::Arguments::withBool(true));
    rig.chain.applyAttribute(core::line::device_chain::message::observeInputEvents, yes.get());
    notes.events({{0, 1, 60, 0.5f, 0, 0, 0, 0}});
    rig.step();
    rig.queue.runModelActions();
    EXPECT_TRUE(rig.actions.entries.empty());
    notes.events({{0, 0, 62, 0.25f, 0, 0, 0, 0}, {atFrame(3), 0, 64, 0.5f, 0, 0, 0, 0}});
    {
        engine::testsupport::AllocationTrap trap;
        rig.step();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_EQ(rig.queue.actionPool().used(), 1) << "the report comes from the engine's action pool";
    }
    rig.queue.runModelActions();
    EXPECT_EQ(rig.queue.actionPool().used(), 0);
    ASSERT_EQ(rig.actions.entries.size(), 1u);
    EXPECT_EQ(rig.actions.entries[0].code, core::line::device_chain::action::eventPlayed);
}

TEST(DeviceChainNode, ForwardingMovesNeverMakeACycle)
{
    engine::VirtualAudioOutport a;
    engine::VirtualAudioOutport b;
    EXPECT_TRUE(chain_parts::forward(a, &b));
    EXPECT_FALSE(chain_parts::forward(b, &a));
    EXPECT_FALSE(chain_parts::forward(a, &a));
    EXPECT_EQ(b.link(), nullptr);
}

// A chain that still names a device after the device moved (its playback list) rewires the device
// to its own running outports on every change of its list. The chain the device runs in wires it
// back before running it: the device reads that chain's input, and nothing of the other once the
// other is gone.
TEST(DeviceChainNode, ADeviceAnotherChainNamesReadsTheChainThatRunsIt)
{
    ChainRig runs;
    DeviceRig& moved = runs.add(0.5f, 0);
    runs.chain.connectInport(0, &runs.input.port);
    runs.chain.setInputActivity(true, false);
    runs.step();
    auto left = std::make_unique<ChainRig>();
    left->input.constant({7.0f, 7.0f});
    left->chain.connectInport(0, &left->input.port);
    left->chain.childInserted(0, &moved.device, 0);
    runs.step();
    EXPECT_EQ(sampleAt(runs.chain.getOutport(0), 9, 0), 0.5f);
    left.reset();
    runs.step();
    EXPECT_EQ(sampleAt(runs.chain.getOutport(0), 9, 0), 0.5f);
}

// Two chains that name one device (one still naming it after it moved) may run at once, on two
// threads: were both to rewire the device to their own running outports and forward theirs to its
// output, the outports of the two could link into a loop. The device runs in the chain that claims
// it first in a slice, again if that chain runs twice; the other passes it over. The next slice
// may go to the other chain.
TEST(DeviceChainNode, ADeviceTwoChainsNameRunsInOneOfThemASlice)
{
    ChainRig first;
    DeviceRig& shared = first.add(0.5f, 0);
    ChainRig second;
    second.input.constant({7.0f, 7.0f});
    second.chain.childInserted(0, &shared.device, 0);
    for (ChainRig* rig : {&first, &second}) {
        rig->chain.connectInport(0, &rig->input.port);
        rig->chain.setInputActivity(true, false);
    }
    const auto runIn = [&](ChainRig& rig, std::int64_t counter) {
        engine::BlockContext context = slice();
        context.sliceCounter = counter;
        ASSERT_FALSE(rig.chain.processFunction().isNone());
        rig.chain.processFunction()(context);
        shared.enabled.hold(true);
    };
    runIn(first, 1);
    runIn(second, 1);
    EXPECT_EQ(shared.contents.runs, 1);
    EXPECT_EQ(sampleAt(first.chain.getOutport(0), 9, 0), 0.5f);
    EXPECT_EQ(sampleAt(second.chain.getOutport(0), 9, 0), 7.0f);

    runIn(second, 2);
    runIn(first, 2);
    runIn(second, 2);
    EXPECT_EQ(shared.contents.runs, 3);
    EXPECT_EQ(sampleAt(second.chain.getOutport(0), 9, 0), 3.5f);
    EXPECT_EQ(sampleAt(first.chain.getOutport(0), 9, 0), 1.0f);
}

// --- Meters

// The application's meter block, of this test's own.
struct MeterBlock
{
    static constexpr std::uint64_t size = 4096;
    MeterBlock()
        : name(("tenvol-meter-mem-test-chain-" + std::to_string(getpid())).c_str()),
          created(new base::core::SharedMemory(size))
    {
        created->create(name, size);
        std::memset(created->getView(), 0xff, size);
        meters.open(name, size);
    }
    template <class T> T at(std::int64_t offset) const
    {
        T value;
        std::memcpy(&value, static_cast<const std::byte*>(created->getView()) + offset, sizeof value);
        return value;
    }
    base::core::String name;
    base::core::SmartPtr<base::core::SharedMemory> created;
    engine::MeterMemory meters;
};

// A meter shown by the application: its VU record (24 bytes) at `offset`, its LED's (4) right
// after it.
std::unique_ptr<DeviceChainMeterNode> shownMeter(const engine::MeterMemory& memory, std::int32_t offset)
{
    auto* vu = new VuMeterNode({.helper = new EngineSharedMemoryHelperNode(nullptr, offset, true)}, 2);
    auto* led = new NoteLedAtomNode({.helper = new EngineSharedMemoryHelperNode(nullptr, offset + 24, true)});
    vu->setMeterMemory(&memory);
    led->setMeterMemory(&memory);
    return std::make_unique<DeviceChainMeterNode>(nullptr, vu, led);
}

// The input meter sees the chain's input, each device's meter that device's output, also while the
// device is off (then what passes it); the LEDs light while a key is held. Deactivated, the input
// meter writes its resting records. No slice allocates.
TEST(DeviceChainNode, MetersShowTheInputAndEveryDevicesOutput)
{
    MeterBlock block;
    constexpr std::int32_t recordRoom = 32;
    auto inputMeter = shownMeter(block.meters, 0);
    const struct
    {
        float scale;
        bool active;
        float peak; // on its meter
    } rows[] = {{0.5f, true, 0.5f}, {0.1f, false, 0.5f}, {0.8f, true, 0.4f}};
    std::vector<std::unique_ptr<DeviceChainMeterNode>> meters;
    std::vector<std::unique_ptr<DeviceRig>> devices;
    DeviceChainNode chain(nullptr, {.format = format, .inputMeter = inputMeter.get()});
    for (const auto& row : rows) {
        meters.push_back(shownMeter(block.meters, std::int32_t(meters.size() + 1) * recordRoom));
        devices.push_back(
            std::make_unique<DeviceRig>(row.scale, 0, true, false, row.active, meters.back().get()));
        chain.childInserted(0, &devices.back()->device, std::int64_t(chain.deviceCount()));
        EXPECT_EQ(meters.back()->parent(), &devices.back()->device);
    }
    AudioSource input{format.blockSize, 2};
    input.constant({1.0f, 1.0f});
    NoteSource notes;
    chain.connectInport(0, &input.port);
    chain.connectInport(1, &notes.port);
    chain.setInputActivity(true, true);
    notes.events({{0, 0, 60, 0.5f, 0, 0, 0, 0}});

    engine::BlockContext context = slice();
    context.meterUpdate = true;
    run(chain); // the first slice outside the trap
    std::int64_t allocations = 0;
    for (std::int32_t i = 0; i < 100; ++i) {
        engine::testsupport::AllocationTrap trap;
        notes.events({});
        for (auto& d : devices)
            d->enabled.hold(true);
        chain.processFunction()(context);
        allocations += trap.allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_NEAR(block.at<float>(0), 1.0f, 1e-6);
    EXPECT_EQ(block.at<std::int32_t>(24), 1) << "the key is held at the chain's input";
    for (std::size_t d = 0; d < meters.size(); ++d) {
        SCOPED_TRACE(d);
        const std::int64_t at = std::int64_t(d + 1) * recordRoom;
        EXPECT_NEAR(block.at<float>(at), rows[d].peak, 1e-6);
        EXPECT_NEAR(block.at<float>(at + 4), rows[d].peak, 1e-6);
    }

    chain.deactivate();
    EXPECT_EQ(block.at<float>(0), 0.0f);
    EXPECT_EQ(block.at<std::int32_t>(24), 0);
    chain.relationCleared(0);
}

// --- Preview notes and MIDI parameters

// The output's room comes ahead of the first preview message: until then the player holds a room
// of one event, and the first message finds the full room in place.
TEST(PreviewNotePlayerNode, NotesLastOneSliceInTheRoomHandedOverWithTheFirstMessage)
{
    PreviewNotePlayerNode player(nullptr);
    player.attach(nullptr);
    EXPECT_TRUE(player.processFunction().isNone());
    const std::unique_ptr<engine::Arguments> a(engine::Arguments::withInt32(60));
    a->appendFloat(0.5f);
    const std::unique_ptr<engine::Arguments> b(engine::Arguments::withInt32(62));
    b->appendFloat(-2.0f);
    EXPECT_EQ(player.output().capacity(), 1);
    EXPECT_FALSE(player.planMessage(99, a.get()));
    EXPECT_TRUE(player.planMessage(core::line::preview_note_player::message::startNote, a.get()));
    std::unique_ptr<PreparedSwap> room = player.prepareOutputRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(player.prepareOutputRoom(), nullptr) << "already on its way";
    EXPECT_FALSE(player.planMessage(core::line::preview_note_player::message::startNote, a.get()));
    {
        engine::testsupport::AllocationTrap trap;
        room->swapIn();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_EQ(player.output().capacity(), PreviewNotePlayerNode::outputCapacity);
    player.applyAttribute(core::line::preview_note_player::message::startNote, a.get());
    player.applyAttribute(core::line::preview_note_player::message::transpose, b.get());
    player.applyAttribute(99, a.get()); // unknown: ignored
    run(player);
    ASSERT_EQ(player.output().count(), 2);
    EXPECT_EQ(player.output()[0].kind, 0);
    EXPECT_EQ(player.output()[1].kind, 2);
    EXPECT_EQ(player.output()[1].to, -2.0f);
    run(player);
    EXPECT_EQ(player.output().count(), 0);
    EXPECT_TRUE(player.processFunction().isNone());
    player.applyAttribute(core::line::preview_note_player::message::stopNote, a.get());
    run(player);
    ASSERT_EQ(player.output().count(), 1);
    EXPECT_EQ(player.output()[0].kind, 1);
}

NoteEvent midiNote(std::int32_t frame, std::uint32_t word)
{
    NoteEvent e{atFrame(frame), 7, 0, 0, 0, 0, 0, 0};
    std::memcpy(&e.value, &word, sizeof word);
    return e;
}

std::uint32_t wordOf(const NoteEvent& e)
{
    std::uint32_t word;
    std::memcpy(&word, &e.value, sizeof word);
    return word;
}

// Pitch bend reaches its parameter (which, under automation, sends what it holds as MIDI at time 0,
// sorted before the later input); a controller past the list passes through.
TEST(MidiParameterContainerNode, PitchBendReachesItsParameterAndTheOutputIsSortedStably)
{
    EXPECT_EQ(MidiParameterContainerNode::pitchBendValue(0xE0u | 0x00u << 8 | 0x40u << 16), 0.0);
    EXPECT_EQ(MidiParameterContainerNode::pitchBendValue(0xE0u | 0x7Fu << 8 | 0x7Fu << 16), 8191.0 / 8192.0);

    parameter_tests::Bench bench;
    bench.atom.decimal = false;
    ValueAtomSetup setup = bench.setup();
    auto& bend = bench.adopt(
        std::make_unique<MidiPassthroughValueAtomNode>(setup, MidiPassthroughType::pitchBend, 0, 0.0));
    auto chain = bend.createAutomationChain();
    AutomationLaneNode lane(nullptr, nullptr, &bend, std::move(chain));
    EXPECT_EQ(lane.valueAtomNode(), &bend);
    MidiParameterContainerNode container(nullptr, &bend, nullptr);
    NoteSource input;
    container.connectInport(0, &input.port);
    input.events({midiNote(5, 0xE0u | 0x7Fu << 8 | 0x7Fu << 16), midiNote(6, 0xB0u | 5u << 8 | 100u << 16)});
    container.process(slice());
    std::vector<std::pair<std::int32_t, std::uint32_t>> seen;
    for (const NoteEvent& e : container.output())
        seen.emplace_back(e.time / 256, wordOf(e));
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::int32_t, std::uint32_t>>{{0, 0xE0u | 0x7Fu << 8 | 0x7Fu << 16},
                                                                   {5, 0xE0u | 0x7Fu << 8 | 0x7Fu << 16},
                                                                   {6, 0xB0u | 5u << 8 | 100u << 16}}));
}

// --- No allocation on the slice path

TEST(ChainNodes, ThousandSlicesOfMuteSoloAndSendChangesAllocateNothing)
{
    MixerRig rig;
    SendModuleNode& send = rig.addSend(0.5f);
    ChainRig chainRig;
    chainRig.add(0.5f, 0);
    chainRig.add(1, 0, false, true);
    chainRig.add(0.5f, 0);
    chainRig.chain.connectInport(0, &chainRig.input.port);
    chainRig.chain.setInputActivity(true, false);
    rig.node.connectInport(0, chainRig.chain.getOutport(0));
    const std::unique_ptr<engine::Arguments> yes(engine::Arguments::withBool(true));
    const std::unique_ptr<engine::Arguments> no(engine::Arguments::withBool(false));
    chainRig.step();
    run(rig.node);
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        const bool odd = i % 2 != 0;
        if (i % 7 == 0)
            rig.muteAtom.set(odd);
        rig.node.applyAttribute(core::line::mixer_module::message::solo, i % 11 == 0 ? yes.get() : no.get());
        send.applyAttribute(core::line::send_module::message::preFaderResult,
                            i % 13 == 0 ? yes.get() : no.get());
        if (i % 97 == 0)
            rig.node.setActive(!odd);
        chainRig.step();
        run(rig.node);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace kvl::mirror::chain_test
