// Nested chains, parallel layer containers and chain slots: layers that play in parallel, idle
// layers that cost nothing, inactive chains that pass their input, and slots.

#include "engine/mirror/chains/MultiNestedDeviceChainContainerNode.h"
#include "engine/mirror/chains/NestedChainTestSupport.h"
#include "engine/mirror/chains/NestedDeviceChainSlotNode.h"

#include "engine/core/port/SilentOutports.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvl::mirror::nested_test {

namespace {

// A parallel container over layers of the given levels (the container's list holds their nodes
// only while the rig lives).
struct ParallelRig
{
    explicit ParallelRig(std::initializer_list<float> levels, bool withMixer = false, bool devicesOn = true)
    {
        // The layers are listed before the inputs are connected, so the rig depends on
        // connectInport() handing the ports on to chains already in the list.
        for (const float level : levels)
            add(level, withMixer, devicesOn);
        input.constant({0.0f, 0.0f});
        container.connectInport(0, &input.port);
        container.connectInport(1, &notes.port);
    }
    // The nodes are members of the layers, so the list has to be emptied before the container's
    // destructor would delete what it still holds.
    ~ParallelRig() { container.relationCleared(0); }
    Layer& add(float level, bool withMixer = false, bool deviceOn = true)
    {
        // Each layer sits behind its own pointer because the container keeps the address of its
        // node, which must not move when the vector grows.
        layers.push_back(std::make_unique<Layer>(level, withMixer, true, false, 60, deviceOn));
        container.childInserted(0, &layers.back()->node, std::int64_t(container.chainCount()));
        return *layers.back();
    }
    void step(std::int32_t slices = 1, std::int32_t frames = format.blockSize)
    {
        for (std::int32_t i = 0; i < slices; ++i)
            run(container, 1, frames);
    }

    engine::testsupport::AudioSource input{format.blockSize, 2};
    engine::testsupport::NoteSource notes;
    std::vector<std::unique_ptr<Layer>> layers;
    // Declared last and so destroyed first, while the ports and layers it refers to still exist.
    ParallelNestedDeviceChainContainerNode container{nullptr, format};
};

} // namespace

TEST(ParallelNestedDeviceChainContainerNode, MixesTheLayersThatRun)
{
    // The levels are sums of powers of two, so the expected mixes are exact floats: 0.25 + 0.5 + 1
    // = 1.75, without the middle layer 1.25, without the first 1.5.
    const struct
    {
        const char* name;
        std::int32_t frames;
        std::vector<bool> active;
        float mix;
    } rows[] = {
        {"three layers", 32, {true, true, true}, 1.75f},
        {"the middle one inactive", 32, {true, false, true}, 1.25f},
        {"an odd slice, the first inactive", 17, {false, true, true}, 1.5f},
        {"all inactive", 32, {false, false, false}, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ParallelRig rig({0.25f, 0.5f, 1.0f});
        for (std::size_t i = 0; i < row.active.size(); ++i)
            rig.layers[i]->setActive(row.active[i]);
        rig.input.constant({0.5f, 0.5f}); // the layers are told audio arrives
        rig.step(3, row.frames);
        // The first and the last frame of the slice are both read, so in the 17-frame row frame 16
        // must carry the sum too.
        EXPECT_EQ(leftAt(rig.container.getOutport(0), 0), row.mix);
        EXPECT_EQ(leftAt(rig.container.getOutport(0), row.frames - 1), row.mix);
        EXPECT_EQ(rig.container.isBusy(), row.mix != 0.0f);
        // The container stays in place while single layers drop out: a layer has a routine exactly
        // when it is active.
        for (std::size_t i = 0; i < row.active.size(); ++i)
            EXPECT_EQ(rig.layers[i]->node.processFunction().isNone(), !row.active[i]) << i;
    }
}

TEST(ParallelNestedDeviceChainContainerNode, SilentInputsLetEveryLayerFallAsleep)
{
    ParallelRig rig({0.0f, 0.0f, 0.0f});
    rig.step();
    // Layers of level zero still run until their silence timeout has passed, so the container is
    // busy after the first slice.
    EXPECT_TRUE(rig.container.isBusy());
    // 0.01 s at 48 kHz is 15 slices of 32 frames.
    rig.step(20);
    for (const auto& layer : rig.layers)
        EXPECT_EQ(layer->contents.node.sleepState(), GenericModuleNode::SleepState::asleep);
    EXPECT_FALSE(rig.container.processFunction().isNone()); // it keeps listening
    EXPECT_EQ(leftAt(rig.container.getOutport(0)), 0.0f);
    // Taken once the layers sleep; ten more slices must leave the count unchanged, which shows
    // that a sleeping layer is not processed.
    const std::int32_t runs = rig.layers[0]->contents.processor(0).runs;
    rig.step(10);
    EXPECT_EQ(rig.layers[0]->contents.processor(0).runs, runs);

    // Layers whose devices are off have no routine at all while nothing arrives: nothing runs.
    ParallelRig off({0.5f, 0.5f}, true, false);
    // Arriving audio gives the layers work although their devices are off, which is the state the
    // silence below has to end.
    off.input.constant({0.5f, 0.5f});
    off.step();
    EXPECT_TRUE(off.container.isBusy());
    off.input.constant({0.0f, 0.0f});
    // 40 slices of 32 frames are 1280 frames, enough for the chains to go idle and the mixers to
    // drain.
    off.step(40);
    for (const auto& layer : off.layers) {
        EXPECT_TRUE(layer->chain.isIdle());
        EXPECT_TRUE(layer->node.processFunction().isNone());
        EXPECT_FALSE(layer->mixer->active());
    }
    EXPECT_FALSE(off.container.isBusy());
    EXPECT_EQ(leftAt(off.container.getOutport(0)), 0.0f);

    // Signal above the threshold, or a note, reaches every layer: its chain leaves idle.
    for (const bool byNote : {false, true}) {
        SCOPED_TRACE(byNote ? "a note" : "audio");
        ParallelRig woken({0.5f, 0.5f}, false, false);
        // The layers have no mixer to drain and their devices are off, so three silent slices are
        // enough to reach the idle state that the assertion requires.
        woken.step(3);
        ASSERT_FALSE(woken.container.isBusy());
        // Only one input carries something in each pass. The audio value 2e-5 lies just above the
        // threshold of 1.5259e-5 and stands on the right channel alone, so a test of the left
        // channel would miss it.
        if (byNote)
            woken.notes.events({{0, 0, 60, 1.0f, 0, 0, 0, 0}});
        else
            woken.input.constant({0.0f, 2e-5f});
        woken.step();
        for (const auto& layer : woken.layers)
            EXPECT_FALSE(layer->chain.isIdle());
        EXPECT_TRUE(woken.container.isBusy());
    }
}

TEST(NestedDeviceChainContainerNode, AudioCountsAsActiveAboveTheThresholdWithinTheSlice)
{
    const float above = 1.6e-5f;
    // The signal rows probe the end of the scan. In a stereo slice of 17 frames, frame 16 on the
    // right is value 16 × 2 + 1 = 33, the last of the 34 that are read; frame 17 on the left is
    // value 34, which must be ignored although it is 1.
    const struct
    {
        const char* name;
        bool constant;
        float value;
        std::int32_t frame; // where the value stands (a signal); the rest is 0
        std::int32_t channel;
        std::int32_t frames; // of the slice
        bool active;
    } rows[] = {
        {"constant zero", true, 0.0f, 0, 0, 32, false},
        {"constant at the threshold", true, ParallelNestedDeviceChainContainerNode::activityThreshold, 0, 0,
         32, false},
        {"constant below minus the threshold", true, -above, 0, 1, 32, true},
        {"the last frame's right channel", false, above, 16, 1, 17, true},
        {"a frame past the slice", false, 1.0f, 17, 0, 17, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine::testsupport::AudioSource input{format.blockSize, 2};
        if (row.constant)
            input.constant({row.channel == 0 ? row.value : 0.0f, row.channel == 1 ? row.value : 0.0f});
        else
            input.fill([&](std::int32_t f, std::int32_t c) {
                return f == row.frame && c == row.channel ? row.value : 0.0f;
            });
        ParallelNestedDeviceChainContainerNode container(nullptr, format);
        // Without a connection there is no buffer to resolve, which counts as no signal and not as
        // an error.
        EXPECT_FALSE(container.audioInputActive(row.frames)); // unconnected
        container.connectInport(0, &input.port);
        EXPECT_EQ(container.audioInputActive(row.frames), row.active);
    }
}

TEST(NestedDeviceChainNode, MadeInactiveItResetsAndPassesItsInput)
{
    for (const bool withMixer : {false, true}) {
        SCOPED_TRACE(withMixer ? "with a mixer" : "without a mixer");
        Layer layer(0.5f, withMixer);
        engine::testsupport::AudioSource input{format.blockSize, 2};
        input.constant({0.125f, 0.125f});
        layer.node.connectInport(0, &input.port);
        // No container surrounds this node, so the test makes the report that a container makes
        // before each run.
        layer.node.setInputActivity(true, false);
        run(layer.node, 3);
        // The output is the layer's own level of 0.5 and not the input's 0.125, so the two states
        // can be told apart.
        EXPECT_EQ(leftAt(layer.node.getOutport(0)), 0.5f);
        if (withMixer) {
            EXPECT_TRUE(layer.mixer->active());
        }

        layer.setActive(false);
        run(layer.node, 3); // a mixer drains first
        EXPECT_TRUE(layer.node.processFunction().isNone());
        // Compares buffer addresses: the port has to lead to the input's own buffer, and a copy
        // with equal samples would fail.
        EXPECT_EQ(engine::resolvedAudioBuffer(layer.node.getOutport(0)), input.port.buffer());
        if (withMixer) {
            EXPECT_FALSE(layer.mixer->active());
        }
        // The chain's state was reset: its device's module restarts from silence.
        EXPECT_FALSE(layer.contents.node.isActive() &&
                     layer.contents.node.sleepState() == GenericModuleNode::SleepState::countingDown);

        // While off it ignores what its container sees; on again, it runs.
        layer.node.setInputActivity(false, true);
        EXPECT_TRUE(layer.node.processFunction().isNone());
        layer.setActive(true);
        layer.node.setInputActivity(true, false);
        run(layer.node, 2);
        EXPECT_EQ(leftAt(layer.node.getOutport(0)), 0.5f);
    }
}

TEST(NestedDeviceChainNode, TheMixerIsToldWhetherTheChainRan)
{
    // The last argument switches the device off, so the chain has work only while its input is
    // reported active.
    Layer layer(0.5f, true, true, false, 60, false);
    layer.node.setInputActivity(true, false);
    run(layer.node);
    EXPECT_TRUE(layer.mixer->active());
    // Nothing arrives any more: the chain stops, the mixer is told and drains, the nested chain idles.
    layer.node.setInputActivity(false, false);
    run(layer.node, 40);
    EXPECT_TRUE(layer.chain.isIdle());
    EXPECT_FALSE(layer.mixer->active());
    EXPECT_TRUE(layer.node.processFunction().isNone());
}

TEST(NestedDeviceChainNode, ADrumChainReadsItsDrumNoteOutport)
{
    engine::testsupport::NoteSource input;
    // The note input carries key 40 and the drum outport key 36, so the key that comes out names
    // the source that was read.
    input.events({{0, 0, 40, 1.0f, 0, 0, 0, 0}});
    for (const bool forDrums : {false, true}) {
        SCOPED_TRACE(forDrums ? "for drums" : "not for drums");
        Layer pad(0.0f, false, true, forDrums, 36);
        ASSERT_NE(pad.node.drumNotes(), nullptr);
        pad.node.drumNotes()->writable<engine::NoteEvent>().push({0, 0, 36, 1.0f, 0, 0, 0, 0});
        pad.node.connectInport(1, &input.port);
        pad.node.setInputActivity(false, true);
        run(pad.node);
        // A reference to the merge's output, so the checks after the switch read what the second
        // run left there.
        const auto& merged = pad.chain.noteMerge().output();
        ASSERT_EQ(merged.count(), 1);
        EXPECT_EQ(merged[0].key, forDrums ? 36 : 40);

        // Message 0 switches the source.
        const std::unique_ptr<engine::Arguments> flip(engine::Arguments::withBool(!forDrums));
        pad.node.applyAttribute(core::line::nested_device_chain::message::isForDrums, flip.get());
        run(pad.node);
        // Both sources still hold their event, so a count of 1 shows that the switch replaces one
        // source by the other and does not merge them.
        ASSERT_EQ(merged.count(), 1);
        EXPECT_EQ(merged[0].key, forDrums ? 40 : 36);
    }
}

TEST(MultiNestedDeviceChainContainerNode, AResetReachesEveryLayer)
{
    ParallelRig rig({0.25f, 0.5f}, true);
    rig.step(2);
    rig.container.resetState();
    for (const std::unique_ptr<Layer>& layer : rig.layers) {
        // Looks at the atom inside the layer's module, the far end of the path: the container's
        // reset must pass through nested chain, device chain and device, and arrive exactly once.
        const auto& source =
            static_cast<const module_test::TestAtomNode&>(*layer->contents.node.entry(0).node);
        EXPECT_EQ(source.resets, 1);
    }
}

TEST(MultiNestedDeviceChainContainerNode, BadChildCommandsAreReportedAndIgnored)
{
    ParallelRig rig({0.5f});
    Layer stranger(1.0f);
    // The index 5 lies outside the list of one, and the node itself was never inserted.
    rig.container.childRemoved(0, &stranger.node, 5);  // not listed
    rig.container.childInserted(1, &stranger.node, 0); // not a relation of the container
    rig.container.relationCleared(2);
    EXPECT_EQ(rig.container.chainCount(), 1u);
    rig.input.constant({1.0f, 1.0f});
    rig.step(2);
    // Had the stranger of level 1 been taken in, the mix would be 1.5.
    EXPECT_EQ(leftAt(rig.container.getOutport(0)), 0.5f);
    stranger.node.attach(nullptr);

    // Emptied, it stops and is not busy.
    rig.container.relationCleared(0);
    EXPECT_TRUE(rig.container.processFunction().isNone());
    EXPECT_FALSE(rig.container.isBusy());
}

TEST(NestedDeviceChainSlotNode, RunsItsChainOrPassesItsInput)
{
    engine::testsupport::AudioSource input{format.blockSize, 2};
    input.constant({0.25f, 0.25f});
    engine::testsupport::NoteSource notes;
    // The two levels differ from each other and from the input's 0.25, so the output value alone
    // tells which source the slot delivers.
    Layer first(0.5f);
    Layer second(0.75f);
    NestedDeviceChainSlotNode slot(nullptr);
    slot.connectInport(0, &input.port);
    slot.connectInport(1, &notes.port);
    EXPECT_TRUE(slot.processFunction().isNone());
    // An empty slot forwards audio and notes alike, each checked by the address of the input's
    // buffer.
    EXPECT_EQ(engine::resolvedAudioBuffer(slot.getOutport(0)), input.port.buffer());
    EXPECT_EQ(engine::resolvedEventBuffer(slot.getOutport(1)), notes.port.buffer());

    const struct
    {
        const char* name;
        NestedDeviceChainNode* chain;
        float output;
    } rows[] = {
        {"a chain", &first.node, 0.5f},
        {"another chain", &second.node, 0.75f},
        {"none: the input passes", nullptr, 0.25f},
        {"the first again", &first.node, 0.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<engine::Arguments> arguments(engine::Arguments::withNodeRef(row.chain));
        slot.applyAttribute(core::line::nested_device_chain_slot::message::chain, arguments.get());
        // In the row without a chain the slot has no routine, so this call does nothing and the
        // 0.25 read next comes straight through the forwarded port.
        run(slot, 2);
        EXPECT_EQ(leftAt(slot.getOutport(0)), row.output);
        EXPECT_EQ(slot.isBusy(), row.chain != nullptr);
        EXPECT_EQ(slot.processFunction().isNone(), row.chain == nullptr);
    }
    // The slot only lets a replaced chain go: its node goes back with its model object.
    EXPECT_EQ(second.node.parent(), nullptr);
    EXPECT_EQ(first.node.parent(), &slot);
    slot.applyAttribute(core::line::nested_device_chain_slot::message::chain,
                        nullptr); // no arguments: ignored
    EXPECT_EQ(slot.chain(), &first.node);
    // A reference to no node empties the slot, whereas missing arguments, as just checked, leave
    // the chain in place.
    const std::unique_ptr<engine::Arguments> none(engine::Arguments::withNodeRef(nullptr));
    slot.applyAttribute(core::line::nested_device_chain_slot::message::chain,
                        none.get()); // the layers are the test's
}

TEST(ParallelNestedDeviceChainContainerNode, SlicesAllocateNothing)
{
    ParallelRig rig({0.25f, 0.0f, 0.5f}, true);
    // One inactive layer among running ones brings the path that skips a chain into the
    // measurement.
    rig.layers[1]->setActive(false);
    // Created after the rig is built, so that only the slices are counted and not the allocations
    // of the setup.
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        // The input carries signal for 50 slices and silence for the next 50. The 1000 slices hold
        // ten such periods, so the changes between active and inactive input are measured as well
        // as the steady states.
        rig.input.constant({i % 100 < 50 ? 0.5f : 0.0f, 0.0f});
        rig.step();
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace kvl::mirror::nested_test
