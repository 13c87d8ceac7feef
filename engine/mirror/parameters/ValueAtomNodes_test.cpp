// The value atom nodes: the decimal signal (smoothing against the formula in double, jumps, domain
// conversion, modulation, voices), the discrete events, MIDI pass-through, automation values and
// their actions, recording points, and mapping lists that never allocate on the audio thread.

#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/parameters/DiscreteValueAtomNode.h"
#include "engine/mirror/parameters/MidiPassthroughValueAtomNode.h"
#include "engine/mirror/parameters/ParameterTestSupport.h"
#include "engine/mirror/parameters/TriggerProcessor.h"
#include "engine/mirror/recording/TrackRecorderNode.h"

#include "engine/core/processors/filters/FilterTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/messages/kavel_core/DecimalValueTypeLine.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace kvl::mirror {
namespace {

using namespace parameter_tests;
using engine::NumericDomain;

std::unique_ptr<DecimalValueAtomNode> decimalNode(Bench& bench, const DecimalValueSetup& value,
                                                  bool shouldBeUpdated = false)
{
    ValueAtomSetup setup = bench.setup(0, shouldBeUpdated);
    return std::make_unique<DecimalValueAtomNode>(setup, value);
}

float firstSample(const DecimalValueAtomNode& node)
{
    return node.outputBuffer()->data()[0];
}

const char* const smootherScript = R"(
import sys
import numpy as np
frames = [float(x) for x in open(sys.argv[1]).read().split()]
rate = np.float64(44100)
c = np.exp(7 - np.log(rate)) / 1.0
m = 1.0 * 0.1 / rate
current, target, expected = np.float64(0), np.float64(1), []
while current != target:
    d = target - current
    step = c * d * abs(d)
    current = min(max(target, current - m), current + m) if abs(step) <= m else current + step
    expected.append(current)
worst = max(abs(a - b) for a, b in zip(frames, expected))
if worst > 2e-4 or abs(len(frames) - len(expected)) > 64:
    print('worst', worst, 'frames', len(frames), 'expected', len(expected)); sys.exit(1)
)";

// From 0 to 1 in [0, 1] with smoothing: every frame follows the smoother's formula (in double,
// numpy), the signal settles on 1, the node goes idle and publishes only then, once.
TEST(DecimalValueAtomNode, SmoothingFollowsTheFormulaSettlesIdlesAndPublishesOnce)
{
    Bench bench;
    auto& node = bench.adopt(decimalNode(bench, {0, 0, 1}));
    ASSERT_TRUE(bench.run()) << "a new node renders its first value";
    EXPECT_TRUE(node.isIdle());
    EXPECT_FALSE(bench.run());
    bench.meters.put<double>(0, -7.0);

    node.setValue(1, ValueSource::application);
    std::ostringstream ramp;
    std::int32_t slices = 0;
    while (bench.run() && ++slices < 1000) {
        const engine::AudioBuffer& out = *node.outputBuffer();
        if (out.isConstant())
            break;
        for (std::int32_t i = 0; i < block; ++i)
            ramp << out.data()[i] << (out.data()[i] == 1.0f ? "\n" : " ");
        EXPECT_EQ(bench.meters.at<double>(0), -7.0) << "nothing is published while the value moves";
    }
    EXPECT_TRUE(node.isIdle());
    EXPECT_EQ(firstSample(node), 1.0f);
    EXPECT_EQ(bench.meters.at<double>(0), 1.0);
    std::string frames = ramp.str();
    frames = frames.substr(0, frames.find('\n'));
    std::string output;
    EXPECT_TRUE(engine::testsupport::runPythonCheck(smootherScript, frames, output)) << output;
}

// The value leaves the node as the engine's consumers expect it.
TEST(DecimalValueAtomNode, SignalAfterAChange)
{
    const struct
    {
        const char* name;
        DecimalValueSetup value;
        double next;
        float expected; // the first sample of the first slice after the change
        bool constant;
    } rows[] = {
        {"without smoothing the value jumps",
         {0, 0, 1, NumericDomain::linear, NumericDomain::linear, 0, false},
         1,
         1,
         true},
        {"with smoothing it ramps", {0, 0, 1}, 1, 0.02486697f, false},
        {"-6 dB leaves as a linear factor",
         {0, -60, 6, NumericDomain::decibel, NumericDomain::linear, 0, false},
         -6,
         float(std::pow(10.0, -6.0 / 20)),
         true},
        {"a cubic consumer gets the linear value",
         {0, -60, 6, NumericDomain::decibel, NumericDomain::cubic, 0, false},
         -6,
         float(std::pow(10.0, -6.0 / 20)),
         true},
        {"an empty range keeps the value",
         {0.5, 0.5, 0.5, NumericDomain::linear, NumericDomain::linear, 0, true},
         0.5,
         0.5f,
         true},
    };
    for (const auto& row : rows) {
        Bench bench;
        auto& node = bench.adopt(decimalNode(bench, row.value));
        bench.run();
        node.setValue(row.next, ValueSource::application);
        ASSERT_TRUE(bench.run()) << row.name;
        EXPECT_NEAR(firstSample(node), row.expected, 1e-6) << row.name;
        EXPECT_EQ(node.outputBuffer()->isConstant(), row.constant) << row.name;
    }
}

// Messages 3 to 8 from the value type: the range re-scales the smoother; the domains and the origin
// wake an idle node; the default changes nothing.
TEST(DecimalValueAtomNode, ValueTypeMessages)
{
    Bench bench;
    auto& node = bench.adopt(decimalNode(bench, {0.5, 0, 1}));
    bench.run();
    ASSERT_TRUE(node.isIdle());
    send(node, core::line::decimal_value_type::message::maximum, engine::Arguments::withDouble(3));
    send(node, core::line::decimal_value_type::message::minimum, engine::Arguments::withDouble(-1));
    EXPECT_EQ(node.minimum(), -1);
    EXPECT_EQ(node.maximum(), 3);
    EXPECT_FLOAT_EQ(node.smoother().range, 4);
    EXPECT_FLOAT_EQ(node.smoother().maximumStep, 4 * 0.1f / 44100);
    EXPECT_TRUE(node.isIdle());
    send(node, core::line::decimal_value_type::message::defaultValue, engine::Arguments::withDouble(2));
    EXPECT_TRUE(node.isIdle());
    for (const std::int32_t message : {core::line::decimal_value_type::message::domain,
                                       core::line::decimal_value_type::message::engineDomain,
                                       core::line::decimal_value_type::message::valueOrigin}) {
        send(node, message, engine::Arguments::withInt32(1));
        EXPECT_FALSE(node.isIdle()) << message;
        bench.run();
        bench.run();
        EXPECT_TRUE(node.isIdle()) << message;
    }
    EXPECT_EQ(node.domain(), NumericDomain::decibel);
    EXPECT_EQ(node.engineDomain(), NumericDomain::decibel);
    EXPECT_EQ(node.valueOrigin(), 1);
    // The value message names its source by its second argument.
    auto* arguments = engine::Arguments::withDouble(0.25);
    arguments->appendBool(true);
    send(node, core::line::value_atom::message::value, arguments);
    EXPECT_EQ(node.manualValue(), 0.25);
    EXPECT_TRUE(bench.recorder.points.empty()) << "a preset without automation records nothing";
}

// While a lane of the chain plays, the application's value waits as the manual value; recording
// marks such points with mode 1, others 0, and normalises into [0, 1] (an empty range gives 0).
TEST(DecimalValueAtomNode, ValueWaitsWhileALanePlaysAndIsRecorded)
{
    Bench bench;
    auto& node = bench.adopt(decimalNode(bench, {0.2, 0, 2}));
    auto chain = node.createAutomationChain();
    node.attachAutomationChain(chain.get());
    auto& absolute = static_cast<FloatAutomationLaneSequencerChain&>(*chain).interpolator(0);
    absolute.active = true;

    node.setValue(1.5, ValueSource::application);
    EXPECT_EQ(node.targetValue(), 0.2) << "the automation keeps the output";
    EXPECT_EQ(node.manualValue(), 1.5);
    absolute.active = false;
    node.setValue(4, ValueSource::presetAssignment);
    EXPECT_EQ(node.targetValue(), 4);
    send(node, core::line::value_atom::message::finishedAdjusting);

    const struct
    {
        double value, previous;
        std::uint8_t mode;
    } expected[] = {{0.75, 0.1, 1}, {1, 0.75, 0}, {0, 0, 3}};
    ASSERT_EQ(bench.recorder.points.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_DOUBLE_EQ(bench.recorder.points[i].value, expected[i].value) << i;
        EXPECT_DOUBLE_EQ(bench.recorder.points[i].previousValue, expected[i].previous) << i;
        EXPECT_EQ(bench.recorder.points[i].mode, expected[i].mode) << i;
    }

    Bench empty;
    auto& flat = empty.adopt(decimalNode(empty, {1, 1, 1}));
    flat.setValue(5, ValueSource::application);
    ASSERT_EQ(empty.recorder.points.size(), 1u);
    EXPECT_EQ(empty.recorder.points[0].value, 0.0);
    EXPECT_EQ(empty.recorder.points[0].previousValue, 0.0);
}

// The chain's evaluation: a changed base value goes to the model once (not while touched, not
// without a chain); an idle node wakes; a node without a routine publishes at once. Message 12
// clears a manual override (action 13 false) and records mode 4; clip automation posts 14.
TEST(DecimalValueAtomNode, AutomationValuesAndTheirActions)
{
    Bench bench;
    auto& node = bench.adopt(decimalNode(bench, {0, 0, 1}));
    bench.run();
    ASSERT_TRUE(node.isIdle());
    node.applyAutomationValue(true, 0.5, 0.5, false);
    EXPECT_TRUE(bench.takeActions().empty()) << "no chain, nothing reported";
    EXPECT_EQ(bench.meters.at<double>(0), 0.5) << "published at once while idle";
    EXPECT_FALSE(node.isIdle());

    auto chain = node.createAutomationChain();
    node.attachAutomationChain(chain.get());
    {
        // Actions go out of the slice without allocating.
        engine::testsupport::AllocationTrap trap;
        node.applyAutomationValue(true, 0.25, 0.3, true);
        node.applyAutomationValue(true, 0.25, 0.35, true);
        node.setTouch(true);
        node.applyAutomationValue(true, 0.75, 0.75, false);
        node.setTouch(false);
        node.applyAutomationValue(false, 0.8, 0.8, false);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_EQ(node.baseValue(), 0.8);
    EXPECT_EQ(node.targetValue(), 0.8);

    node.setManualOverride(true);
    node.setManualOverride(true);
    send(node, core::line::value_atom::message::restoreAutomationControl);
    send(node, core::line::value_atom::message::restoreAutomationControl);
    node.setPlayingClipAutomation(true);
    const auto actions = bench.takeActions();
    const struct
    {
        std::int32_t code;
        double value;
    } expected[] = {{1, 0.25}, {13, 1}, {13, 0}, {14, 1}};
    ASSERT_EQ(actions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(actions[i].code, expected[i].code) << i;
        EXPECT_EQ(actions[i].number, expected[i].value) << i;
    }
    EXPECT_EQ(actions[0].tag, engine::Arguments::Tag::float64);
    ASSERT_EQ(bench.recorder.points.size(), 2u);
    EXPECT_EQ(bench.recorder.points[0].mode, 4);
    EXPECT_EQ(bench.recorder.points[1].mode, 4);
}

// Monophonic mappings add amount x source; the published value is before the clamp, the output
// after it. With polyphonic mappings every voice has its own clamped signal and the node publishes
// the mean of the voices as the previous slice left them. The voices' buffers come with the first
// mapping: a live insert finds them from its first slice, handed over ahead of the batch, and a
// later processor set brings its own; nothing is allocated on the audio thread.
TEST(DecimalValueAtomNode, ModulationMonophonicAndPerVoice)
{
    Bench mono;
    auto& node = mono.adopt(decimalNode(mono, {0.8, 0, 1}, true));
    FakeMapping up(0.5f, 1.0f);
    node.childInserted(0, &up, 0);
    EXPECT_TRUE(node.hasModulation());
    for (std::int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(mono.run()) << "a modulated node never idles";
    EXPECT_EQ(firstSample(node), 1.0f);
    EXPECT_NEAR(mono.meters.at<double>(0), 1.3, 1e-6);

    Bench poly;
    poly.atom.polyphonic = true;
    auto& voiced = poly.adopt(decimalNode(poly, {0.2, 0, 1}, true));
    auto voice = [&voiced](std::int32_t v) {
        return static_cast<DecimalValueProcessor*>(voiced.processor(v));
    };
    ASSERT_EQ(voiced.processorCount(), 4);
    for (std::int32_t v = 0; v < 4; ++v)
        EXPECT_FALSE(voice(v)->hasRoom()) << "an unmodulated parameter's voices have no buffer";
    FakeMapping perVoice(1.0f, 0, true);
    perVoice.voiceStep = 0.3f;
    const float expected[] = {0.5f, 0.8f, 1.0f, 1.0f}; // 0.2 + 0.3 (v + 1), clamped
    auto expectVoices = [&](const char* when) {
        for (std::int32_t v = 0; v < 4; ++v) {
            const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(voiced.getVoiceOutport(0, v));
            ASSERT_NE(buffer, nullptr);
            EXPECT_NEAR(buffer->data()[0], expected[v], 1e-6) << when << ", voice " << v;
        }
    };
    {
        EngineCommandBatch batch;
        voiced.planChildInserted(0, &perVoice, 0);
        voiced.prepareRoom(batch);
        engine::testsupport::AllocationTrap trap;
        batch.applySwaps(false);
        voiced.childInserted(0, &perVoice, 0);
        batch.applySwaps(true);
        EXPECT_TRUE(voiced.hasPolyphonicModulation());
        poly.run();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    expectVoices("first slice");
    poly.run();
    EXPECT_NEAR(poly.meters.at<double>(0), (0.5 + 0.8 + 1 + 1) / 4, 1e-6);

    std::unique_ptr<engine::Arguments> set(new engine::Arguments);
    set->appendOwnedObject(poly.atom.createProcessors().release());
    {
        EngineCommandBatch batch;
        EXPECT_TRUE(voiced.planMessage(core::line::atom::message::processorSet, set.get()));
        voiced.prepareRoom(batch);
        engine::testsupport::AllocationTrap trap;
        batch.applySwaps(false);
        voiced.applyAttribute(core::line::atom::message::processorSet, set.get());
        batch.applySwaps(true);
        poly.run();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    expectVoices("a new processor set");

    // Built with its mapping, as the model builds a node from a document: the voices have their
    // buffers before the node is reachable.
    Bench built;
    built.atom.polyphonic = true;
    auto& loaded = built.adopt(decimalNode(built, {0.2, 0, 1}, true));
    loaded.planChildInserted(0, &perVoice, 0);
    loaded.childInserted(0, &perVoice, 0);
    loaded.buildVoiceRooms();
    built.run();
    for (std::int32_t v = 0; v < 4; ++v)
        EXPECT_NEAR(engine::resolvedAudioBuffer(loaded.getVoiceOutport(0, v))->data()[0], expected[v], 1e-6)
            << "built with its mapping, voice " << v;

    voiced.childRemoved(0, &perVoice, 0);
    EXPECT_EQ(voiced.getVoiceOutport(0, 2)->link(), voiced.getOutport(0)) << "voices follow the node again";
}

// Inserting and removing 256 mappings per slice for 1,000 slices allocates nothing; an insert past
// the room is dropped until the model sends a larger list, a removal past the list is ignored. A
// node has no room until the model gives it some.
TEST(ValueAtomNode, MappingListsNeverGrowOnTheAudioThread)
{
    constexpr std::size_t room = 256;
    Bench bench;
    ValueAtomSetup setup = bench.setup();
    auto built = std::make_unique<DecimalValueAtomNode>(setup, DecimalValueSetup{0, 0, 1});
    EXPECT_EQ(built->modulationMappings().capacity(), 0u);
    auto& node = bench.adopt(std::move(built));
    node.reserveMappings(room);
    std::vector<std::unique_ptr<FakeMapping>> mappings;
    for (std::size_t i = 0; i <= room; ++i)
        mappings.push_back(std::make_unique<FakeMapping>(0.001f, 1.0f));
    {
        engine::testsupport::AllocationTrap trap;
        for (std::int32_t slice = 0; slice < 1000; ++slice) {
            for (std::int64_t i = 0; i < 256; ++i)
                node.childInserted(0, mappings[std::size_t(i)].get(), i);
            bench.run();
            node.childRemoved(0, nullptr, 300);
            for (std::int64_t i = 255; i >= 0; --i)
                node.childRemoved(0, mappings[std::size_t(i)].get(), i);
            bench.run();
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    for (std::int64_t i = 0; i <= 256; ++i)
        node.childInserted(0, mappings[std::size_t(i)].get(), i);
    EXPECT_EQ(node.modulationMappings().size(), 256u) << "the 257th waits for room";

    auto* list = new ModulationMappingList(512);
    auto* arguments = new engine::Arguments;
    arguments->appendOwnedObject(list);
    node.applyAttribute(core::line::value_atom::message::mappingList, arguments);
    EXPECT_EQ(list->mappings.capacity(), room) << "the old list goes back";
    delete arguments;
    node.childInserted(0, mappings[256].get(), 256);
    ASSERT_EQ(node.modulationMappings().size(), 257u);
    EXPECT_EQ(node.modulationMappings()[0], mappings[0].get());
    node.relationCleared(0);
    EXPECT_FALSE(node.hasModulation());
}

// Boolean switches flip by the modulation of the first frame against their threshold.
TEST(BooleanValueAtomNode, ModulationAgainstTheThreshold)
{
    const struct
    {
        const char* name;
        bool value;
        float amount, source;
        bool fine;
        bool expected;
    } rows[] = {
        {"false + 1 x 0.6 turns true", false, 1, 0.6f, false, true},
        {"false + 1 x 0.4 stays false", false, 1, 0.4f, false, false},
        {"device enabled turns true at 0.001", false, 1, 0.001f, true, true},
        {"a plain switch ignores 0.001", false, 1, 0.001f, false, false},
        {"true - 0.5 turns false", true, -1, 0.5f, false, false},
        {"a NaN source changes nothing", true, 1, std::numeric_limits<float>::quiet_NaN(), false, true},
    };
    for (const auto& row : rows) {
        Bench bench;
        bench.atom.decimal = false;
        ValueAtomSetup setup = bench.setup(0, true);
        auto& node = bench.adopt(std::make_unique<BooleanValueAtomNode>(setup, row.value, row.fine));
        FakeMapping mapping(row.amount, row.source);
        node.childInserted(0, &mapping, 0);
        ASSERT_TRUE(bench.run()) << row.name;
        const auto* events = static_cast<const engine::EventBuffer<engine::BoolEvent>*>(
            engine::resolvedEventBuffer(node.getOutport(0)));
        ASSERT_EQ(events->count(), 1) << row.name << ": the first value is always sent";
        EXPECT_EQ((*events)[0].value, row.expected) << row.name;
        EXPECT_EQ((*events)[0].time, 0) << row.name;
        EXPECT_EQ(bench.meters.at<std::int32_t>(0), row.expected ? 1 : 0) << row.name;
    }
}

// Items 10, 20, 30 at value 20: index 1, the event carries 20, the record 1. An unknown id (index
// -1) clamps to the first item; the automation reports indexes. Unmodulated, the node idles after
// its event.
TEST(IndexedValueAtomNode, IndexesInItemIdsOut)
{
    const struct
    {
        std::int32_t index, id, published;
    } rows[] = {{1, 20, 1}, {-1, 10, 0}, {7, 30, 2}};
    for (const auto& row : rows) {
        Bench bench;
        bench.atom.decimal = false;
        ValueAtomSetup setup = bench.setup(8, true);
        auto& node =
            bench.adopt(std::make_unique<IndexedValueAtomNode>(setup, std::vector{10, 20, 30}, row.index));
        ASSERT_TRUE(bench.run());
        const auto* events = static_cast<const engine::EventBuffer<engine::IntEvent>*>(
            engine::resolvedEventBuffer(node.getOutport(0)));
        ASSERT_EQ(events->count(), 1) << row.index;
        EXPECT_EQ((*events)[0].value, row.id) << row.index;
        EXPECT_EQ(bench.meters.at<std::int32_t>(8), row.published) << row.index;
        EXPECT_TRUE(bench.run());
        EXPECT_TRUE(node.isIdle()) << "only the carried value is left";
    }

    Bench bench;
    bench.atom.decimal = false;
    ValueAtomSetup setup = bench.setup();
    auto& node = bench.adopt(std::make_unique<IndexedValueAtomNode>(setup, std::vector{10, 20, 30}, 0));
    auto chain = node.createAutomationChain();
    EXPECT_EQ(chain->sequencerCount(), 1);
    EXPECT_EQ(chain->kind(), AutomationChainKind::integerValue);
    node.attachAutomationChain(chain.get());
    node.applyAutomationValue(true, 2, 2);
    const auto actions = bench.takeActions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].tag, engine::Arguments::Tag::int32);
    EXPECT_EQ(actions[0].number, 2);
}

// Integers round the modulated value into the type's range; non-finite sums never reach the
// integer conversion.
TEST(IntegerValueAtomNode, RoundsAndClampsTheModulatedValue)
{
    const struct
    {
        std::int32_t value;
        float source;
        std::int32_t expected;
    } rows[] = {{3, 0.49f, 3},
                {3, 0.5f, 4},
                {3, -1.6f, 1},
                {3, 100.0f, 10},
                {3, -100.0f, -2},
                {3, std::numeric_limits<float>::infinity(), 10},
                {3, std::numeric_limits<float>::quiet_NaN(), -2}};
    for (const auto& row : rows) {
        Bench bench;
        bench.atom.decimal = false;
        ValueAtomSetup setup = bench.setup();
        auto& node =
            bench.adopt(std::make_unique<IntegerValueAtomNode>(setup, DiscreteValueSetup{row.value, -2, 10}));
        FakeMapping mapping(1, row.source);
        node.childInserted(0, &mapping, 0);
        ASSERT_TRUE(bench.run());
        const auto* events = static_cast<const engine::EventBuffer<engine::IntEvent>*>(
            engine::resolvedEventBuffer(node.getOutport(0)));
        ASSERT_GE(events->count(), 1);
        EXPECT_EQ((*events)[events->count() - 1].value, row.expected) << row.source;
    }
}

TEST(MidiPassthroughValueAtomNode, MessagesOfValues)
{
    using Type = MidiPassthroughType;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        Type type;
        double value;
        std::uint32_t message;
    } rows[] = {
        {Type::pitchBend, 0.0, 0xE0u | 0x00u << 8 | 0x40u << 16},
        {Type::pitchBend, 1.0, 0xE0u | 0x7Fu << 8 | 0x7Fu << 16}, // 8191
        {Type::pitchBend, -1.0, 0xE0u},                           // -8192
        {Type::pitchBend, inf, 0xE0u | 0x7Fu << 8 | 0x7Fu << 16},
        {Type::pitchBend, nan, 0xE0u | 0x40u << 16},
        {Type::channelPressure, 0.5, 0xD0u | 63u << 8},
        {Type::channelPressure, -0.5, 0xD0u},
        {Type::channelPressure, -inf, 0xD0u},
        {Type::channelController, 2.0, 0xB0u | 74u << 8 | 127u << 16},
        {Type(3), 0.5, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MidiPassthroughValueAtomNode::messageFor(row.type, 74, row.value), row.message)
            << int(row.type) << " " << row.value;
}

// Pitch bend at 0 with a chain sends E0 00 40 once; without a chain the node stays silent.
TEST(MidiPassthroughValueAtomNode, SendsEachChangeOnceWhileAChainIsAttached)
{
    Bench bench;
    bench.atom.decimal = false;
    ValueAtomSetup setup = bench.setup();
    auto& node = bench.adopt(
        std::make_unique<MidiPassthroughValueAtomNode>(setup, MidiPassthroughType::pitchBend, 0, 0.0));
    engine::EventBuffer<engine::MidiEvent> midi(64);
    node.setMidiOutput(&midi);
    bench.run();
    EXPECT_EQ(midi.count(), 0);
    EXPECT_TRUE(node.isIdle());

    node.setLaneDefault(0);
    auto chain = node.createAutomationChain();
    EXPECT_EQ(chain->sequencerCount(), 3);
    EXPECT_EQ(chain->kind(), AutomationChainKind::midiPassthroughValue);
    node.attachAutomationChain(chain.get());
    for (std::int32_t i = 0; i < 3; ++i)
        bench.run();
    ASSERT_EQ(midi.count(), 1);
    EXPECT_EQ(midi[0].message, 0xE0u | 0x40u << 16);
    node.setMidiValue(1.0);
    bench.run();
    ASSERT_EQ(midi.count(), 2);
    EXPECT_EQ(midi[1].message, 0xE0u | 0x7Fu << 8 | 0x7Fu << 16);
    ASSERT_EQ(bench.recorder.points.size(), 1u);
    EXPECT_EQ(bench.recorder.points[0].value, 1.0);
    EXPECT_EQ(bench.recorder.points[0].previousValue, 0.5);
}

// Message 17 and attaching write the delay into every lane; message 19 takes the recorder of a
// track's node; message 9 mirrors track automation, under which the application's value no longer
// moves the base value.
TEST(ValueAtomNode, DelayRecorderAndTrackAutomationMessages)
{
    struct Track final : EngineObjectNode, AutomationRecorderHost
    {
        Track() : EngineObjectNode(nullptr) {}
        AutomationRecorder* automationRecorder() noexcept override { return &recorder; }
        Recorder recorder;
    } track;
    Bench bench;
    auto& node = bench.adopt(decimalNode(bench, {0, 0, 1}));
    send(node, core::line::value_atom::message::automationPlaybackTimeAlignmentDelay,
         engine::Arguments::withInt32(128));
    auto chain = node.createAutomationChain();
    node.attachAutomationChain(chain.get());
    for (std::int32_t lane = 0; lane < 3; ++lane)
        EXPECT_EQ(chain->delay(lane), 128);
    send(node, core::line::value_atom::message::automationPlaybackTimeAlignmentDelay,
         engine::Arguments::withInt32(-7));
    EXPECT_EQ(chain->delay(2), -7);

    send(node, core::line::value_atom::message::recordingTarget, engine::Arguments::withNodeRef(&track));
    send(node, core::line::value_atom::message::hasTrackAutomation, engine::Arguments::withBool(true));
    node.setValue(0.5, ValueSource::application);
    EXPECT_EQ(track.recorder.points.size(), 1u);
    EXPECT_EQ(node.baseValue(), 0) << "track automation keeps the base value";
    EXPECT_EQ(node.targetValue(), 0.5);
    node.detachAutomationChain();
    EXPECT_EQ(node.automationChain(), nullptr);
}

// The messages that record a point (the application's value, restoring automation control, the
// end of an adjustment) bring the track recorder's touch lists in their batch, ahead of them, so
// that the first point is taken; so does the recorder a message 19 names in the same batch. The
// batch applies without allocating; other messages bring nothing.
TEST(ValueAtomNode, MessagesThatRecordBringTheRecordersTouchListsAhead)
{
    struct Row
    {
        std::int32_t message;
        engine::Arguments* (*arguments)();
        bool brings;
    };
    const Row rows[] = {
        {core::line::value_atom::message::value, [] { return engine::Arguments::withDouble(0.5); }, true},
        {core::line::value_atom::message::restoreAutomationControl, [] { return new engine::Arguments(); },
         true},
        {core::line::value_atom::message::finishedAdjusting, [] { return new engine::Arguments(); }, true},
        {core::line::value_atom::message::startedAdjusting, [] { return new engine::Arguments(); }, false},
        {core::line::value_atom::message::hasTrackAutomation,
         [] { return engine::Arguments::withBool(true); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        TrackRecorderNode recorder(nullptr, {});
        Bench bench;
        auto& node = bench.adopt(decimalNode(bench, {0, 0, 1}));
        node.setRecordingTarget(&recorder);
        bench.queue.postCommand(
            EngineCommandQueue::makeAttributeCommand(&node, row.message, row.arguments()));
        bench.queue.commitBatch();
        EXPECT_FALSE(recorder.hasTouchRooms()) << "they come with the batch";
        {
            engine::testsupport::AllocationTrap trap;
            bench.queue.drainBatches();
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        EXPECT_EQ(recorder.hasTouchRooms(), row.brings);
        EXPECT_EQ(recorder.droppedTouches(), 0);
    }

    struct Track final : EngineObjectNode, AutomationRecorderHost
    {
        Track() : EngineObjectNode(nullptr) {}
        AutomationRecorder* automationRecorder() noexcept override { return &recorder; }
        TrackRecorderNode recorder{nullptr, {}};
    } track;
    Bench bench;
    auto& node = bench.adopt(decimalNode(bench, {0, 0, 1}));
    bench.queue.postCommand(EngineCommandQueue::makeAttributeCommand(
        &node, core::line::value_atom::message::recordingTarget, engine::Arguments::withNodeRef(&track)));
    bench.queue.postCommand(EngineCommandQueue::makeAttributeCommand(
        &node, core::line::value_atom::message::value, engine::Arguments::withDouble(0.25)));
    bench.queue.commitBatch();
    bench.queue.drainBatches();
    EXPECT_TRUE(track.recorder.hasTouchRooms());
    EXPECT_EQ(track.recorder.droppedTouches(), 0);
}

// The trigger processor keeps a pending trigger (message 0) and a key (the low 7 bits of message 1).
TEST(TriggerProcessor, KeepsThePendingTriggerAndTheKey)
{
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, &engine::ProcessorCreatorSingleton<TriggerProcessor>::instance(), {},
                               {engine::PortKind::trigger}, 0, {44100, block});
    TriggerProcessor processor(record, {1, 0});
    EXPECT_EQ(processor.key(), -1);
    EXPECT_EQ(processor.outportCount(), 1);
    EXPECT_TRUE(processor.getProcessFunction().isNone());
    processor.applyAttribute(core::line::trigger_atom::message::trigger, nullptr);
    auto* key = engine::Arguments::withInt32(0x1C5);
    processor.applyAttribute(core::line::trigger_atom::message::key, key);
    delete key;
    EXPECT_TRUE(processor.isTriggerPending());
    EXPECT_EQ(processor.key(), 0x45);
}

} // namespace
} // namespace kvl::mirror
