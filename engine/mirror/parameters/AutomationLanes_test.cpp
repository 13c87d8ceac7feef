// Automation playback of parameters: the chains' per-slice routine (combining, overrides, the
// recorder's touch list, clip automation reports) and the track's automation lanes processor
// (which timelines the sequencers play, and when), ending with a song of four bars.

#include "engine/core/processors/delay/Handover.h"
#include "engine/core/sequencing/SequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "engine/mirror/parameters/AutomationLanesProcessor.h"
#include "engine/mirror/parameters/DiscreteValueAtomNode.h"
#include "engine/mirror/parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kvl::mirror::parameter_tests {
namespace {

using engine::ClipEvent;
using engine::testsupport::TestClipAutomation;
using engine::testsupport::TestPoint;
using engine::testsupport::TestTimeline;
using engine::testsupport::TestTransport;

// A timeline of points (start, value).
struct PointLine
{
    explicit PointLine(std::vector<std::pair<double, double>> at)
    {
        for (auto [start, value] : at)
            points.push_back(std::make_unique<TestPoint>(start, value));
        for (auto& p : points)
            timeline.events.push_back(p.get());
    }
    std::vector<std::unique_ptr<TestPoint>> points;
    TestTimeline timeline;
};

// A lane binding one parameter node to its chain, as the track's automation lane node does.
struct LaneOf final : AutomationLaneBinding
{
    LaneOf(ValueAtomNode& node, engine::EngineNode* arrangement = nullptr)
        : node(&node), chain(node.createAutomationChain())
    {
        node.attachAutomationChain(chain.get());
        chain->setLane(this);
        chain->setArrangementTimeline(arrangement);
    }
    ValueAtomNode* valueAtomNode() const noexcept override { return node; }
    AutomationLaneSequencerChainBase* automationChain() const noexcept override { return chain.get(); }

    ValueAtomNode* node;
    std::unique_ptr<AutomationLaneSequencerChainBase> chain;
};

// A clip with automation timelines by (parameter, kind).
struct AutomatedTestClip final : engine::testsupport::TargetNode, AutomatedClip
{
    engine::EngineNode* findAutomationTimeline(const EngineObjectNode* atom, std::int32_t kind) override
    {
        auto found = timelines.find({atom, kind});
        return found != timelines.end() ? found->second : nullptr;
    }
    std::map<std::pair<const EngineObjectNode*, std::int32_t>, engine::EngineNode*> timelines;
};

std::unique_ptr<DecimalValueAtomNode> automatedDecimal(Bench& bench, const DecimalValueSetup& value)
{
    ValueAtomSetup setup = bench.setup(0);
    return std::make_unique<DecimalValueAtomNode>(setup, value);
}

ClipEvent startOf(engine::EngineNode* timeline, double position = 0, std::int32_t time = 0,
                  bool arrangement = false)
{
    return {time, position, timeline, 0, arrangement};
}
ClipEvent stopOf(std::int32_t time = 0, bool arrangement = false)
{
    return {time, 0, nullptr, 1, arrangement};
}

// The last slice's events of one chain input.
std::vector<ClipEvent> inputOf(AutomationLaneSequencerChainBase& chain, std::int32_t index)
{
    const auto& events = chain.inputEvents(index);
    return {events.begin(), events.end()};
}

// A 0..10 parameter at 4 (its own value): additive automation adds its value times the range,
// multiplicative scales about the reference the value origin names, the result clamped; absolute
// automation replaces the own value unless a control is touched (manual override).
TEST(AutomationLaneSequencerChain, CombinesAbsoluteAdditiveAndMultiplicative)
{
    const struct Case
    {
        const char* name;
        double absolute, additive, multiplicative; // NaN: none
        std::int32_t origin;
        bool manualOverride;
        double base, effective;
    } cases[] = {
        {"additive", NAN, 0.1, NAN, 0, false, 4, 5},
        {"multiplicative about the middle", NAN, 0.1, 0.5, 2, false, 4, 5},
        {"multiplicative about the minimum", NAN, NAN, 0.5, 0, false, 4, 2},
        {"multiplicative about the maximum", NAN, NAN, 0.5, 1, false, 4, 7},
        {"multiplicative about 0 for another origin", NAN, NAN, 0.5, 3, false, 4, 2},
        {"clamped to the range", NAN, 0.8, NAN, 0, false, 4, 10},
        {"absolute", 6, NAN, NAN, 0, false, 6, 6},
        {"absolute with additive", 6, 0.1, NAN, 0, false, 6, 7},
        {"manual override keeps the own value", 6, 0.1, NAN, 0, true, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        auto& node = bench.adopt(automatedDecimal(bench, {4, 0, 10, {}, {}, c.origin}));
        std::vector<std::unique_ptr<PointLine>> lines; // outlive the lane that plays them
        LaneOf lane(node);
        node.setManualOverride(c.manualOverride);
        const double values[] = {c.absolute, c.additive, c.multiplicative};
        for (std::int32_t i = 0; i < 3; ++i) {
            if (std::isnan(values[i]))
                continue;
            lines.push_back(
                std::make_unique<PointLine>(std::vector<std::pair<double, double>>{{0, values[i]}}));
            lane.chain->pushInput(i, startOf(&lines.back()->timeline));
        }
        TestTransport transport;
        transport.start();
        lane.chain->runSlice(transport.slice(64));
        EXPECT_DOUBLE_EQ(node.baseValue(), c.base);
        EXPECT_DOUBLE_EQ(node.targetValue(), c.effective);
        EXPECT_EQ(node.relativeAutomationActive(), !std::isnan(c.additive) || !std::isnan(c.multiplicative));
        EXPECT_FALSE(lane.chain->fresh());
    }
}

// On/off and integer parameters take the interpolator's value while nothing overrides it; a
// touched control or a parameter being written keeps the own value while the interpolator goes on
// following its sequencer. Action 1 reports each change once.
TEST(AutomationLaneSequencerChain, DiscreteValuesFollowUnlessOverridden)
{
    Bench bench;
    ValueAtomSetup setup = bench.setup(0);
    auto& node = bench.adopt(std::make_unique<IntegerValueAtomNode>(setup, DiscreteValueSetup{2, 0, 10}));
    PointLine line({{0, 7}, {0.5, 9}});
    LaneOf lane(node);
    TestTransport transport;
    transport.start();
    lane.chain->pushInput(0, startOf(&line.timeline));
    lane.chain->runSlice(transport.slice(64));
    EXPECT_EQ(node.currentValue(), 7);

    lane.chain->clearInputs();
    node.setManualOverride(true);
    for (std::int32_t slice = 0; slice < 3; ++slice) // past the point at beat 0.5 (frame 12000)
        lane.chain->runSlice(transport.slice(4000));
    EXPECT_EQ(node.currentValue(), 2) << "the own value while overridden";
    node.setManualOverride(false);
    node.setTouch(true);
    engine::BlockContext writing = transport.slice(64);
    writing.writeArrangerAutomation = true;
    lane.chain->runSlice(writing);
    EXPECT_EQ(node.currentValue(), 2) << "the own value while written";
    lane.chain->runSlice(transport.slice(64));
    EXPECT_FALSE(node.isTouched()) << "cleared once nothing is written";
    EXPECT_EQ(node.currentValue(), 9) << "the interpolator kept following";

    std::vector<double> reported;
    for (const auto& entry : bench.takeActions())
        if (entry.code == core::line::value_atom::action::automationValue)
            reported.push_back(entry.number);
    EXPECT_EQ(reported, (std::vector<double>{7, 2, 9}));
}

// The automation value goes back in the type its atom takes: a bool for an on/off parameter (which
// takes no int32), an int32 for an integer one.
TEST(AutomationLaneSequencerChain, DiscreteAutomationValueGoesBackInTheAtomsType)
{
    const auto reported = [](auto makeNode, std::int32_t value) {
        Bench bench;
        ValueAtomSetup setup = bench.setup(0);
        auto& node = bench.adopt(makeNode(setup));
        LaneOf lane(node);
        node.applyAutomationValue(true, value, value);
        return bench.takeActions();
    };
    const std::vector<ActionLog::Entry> boolean = reported(
        [](ValueAtomSetup& setup) { return std::make_unique<BooleanValueAtomNode>(setup, false, false); }, 1);
    ASSERT_EQ(boolean.size(), 1u);
    EXPECT_EQ(boolean[0].code, core::line::value_atom::action::automationValue);
    EXPECT_EQ(boolean[0].tag, engine::Arguments::Tag::boolean);
    EXPECT_EQ(boolean[0].number, 1);

    const std::vector<ActionLog::Entry> integer = reported(
        [](ValueAtomSetup& setup) {
            return std::make_unique<IntegerValueAtomNode>(setup, DiscreteValueSetup{0, 0, 10});
        },
        7);
    ASSERT_EQ(integer.size(), 1u);
    EXPECT_EQ(integer[0].tag, engine::Arguments::Tag::int32);
    EXPECT_EQ(integer[0].number, 7);
}

// In write mode, while arrangement automation is written, every slice appends the own value to the
// recorder's touch list, with state 1 while the absolute automation plays and 0 before.
TEST(AutomationLaneSequencerChain, WriteModeRecordsEverySlice)
{
    Bench bench;
    auto& node = bench.adopt(automatedDecimal(bench, {2.5, 0, 10}));
    PointLine line({{0, 1}});
    LaneOf lane(node);
    TestTransport transport;
    transport.start();
    for (std::int32_t slice = 0; slice < 4; ++slice) {
        lane.chain->clearInputs();
        if (slice == 2)
            lane.chain->pushInput(0, startOf(&line.timeline));
        engine::BlockContext context = transport.slice(64);
        context.automationWriteMode = 2;
        context.writeArrangerAutomation = true;
        lane.chain->runSlice(context);
    }
    ASSERT_EQ(bench.recorder.points.size(), 4u);
    const std::uint8_t states[] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(bench.recorder.points[i].value, 0.25) << i;
        EXPECT_DOUBLE_EQ(bench.recorder.points[i].previousValue, 0.25) << i;
        EXPECT_EQ(bench.recorder.points[i].mode, states[i]) << i;
    }
}

// A chain tells the model when its parameter starts and stops playing a clip's automation; a
// chain without its lane, or a stopped transport with nothing playing, applies nothing.
TEST(AutomationLaneSequencerChain, ReportsClipAutomationAndAppliesOnlyWhilePlaying)
{
    Bench bench;
    auto& node = bench.adopt(automatedDecimal(bench, {4, 0, 10}));
    PointLine line({{0, 0.1}});
    TestClipAutomation clip;
    clip.points.events = line.timeline.events;
    LaneOf lane(node);
    TestTransport transport;

    lane.chain->pushInput(1, startOf(&clip));
    lane.chain->setLane(nullptr);
    lane.chain->runSlice(transport.slice(64));
    EXPECT_DOUBLE_EQ(node.targetValue(), 4) << "detached";
    lane.chain->setLane(&lane);
    lane.chain->runSlice(transport.slice(64));
    EXPECT_DOUBLE_EQ(node.targetValue(), 4) << "a stopped transport applies nothing";

    transport.start();
    lane.chain->clearInputs();
    lane.chain->pushInput(1, startOf(&clip));
    lane.chain->pushInput(0, startOf(&clip));
    lane.chain->runSlice(transport.slice(64));
    EXPECT_DOUBLE_EQ(node.baseValue(), 0.1);
    EXPECT_DOUBLE_EQ(node.targetValue(), 1.1);
    EXPECT_TRUE(node.isPlayingClipAutomation());
    lane.chain->clearInputs();
    lane.chain->pushInput(0, stopOf());
    lane.chain->runSlice(transport.slice(64));
    EXPECT_FALSE(node.isPlayingClipAutomation());

    std::vector<double> playing;
    for (const auto& entry : bench.takeActions())
        if (entry.code == core::line::value_atom::action::playingClipAutomation)
            playing.push_back(entry.number);
    EXPECT_EQ(playing, (std::vector<double>{1, 0}));
}

// The lanes processor with inports fed by two clip-event outports, one decimal and one on/off lane.
struct LanesRig
{
    LanesRig()
        : decimal(bench.adopt(automatedDecimal(bench, {4, 0, 10}))), booleanNode(*booleanStore),
          decimalLane(decimal, &arrangement.timeline), booleanLane(booleanNode, &arrangement.timeline)
    {
        booleanStore->setMeterMemory(&bench.meters.meters);
        lanes.connectInport(0, &clipSequencer);
        lanes.connectInport(1, &laneSequencer);
        lanes.insertLane(&decimalLane, 0);
        lanes.insertLane(&booleanLane, 1);
        for (std::int32_t kind = 1; kind <= 3; ++kind) {
            clip.timelines[{&decimal, kind}] = &clipTimelines[kind - 1];
            clip.timelines[{&booleanNode, kind}] = &clipTimelines[kind - 1];
        }
        transport.start();
    }
    void slice(std::vector<ClipEvent> clips, std::vector<ClipEvent> arranger, std::int32_t frames = 64)
    {
        clipSequencer.writableBuffer().clear();
        laneSequencer.writableBuffer().clear();
        for (const ClipEvent& e : clips)
            clipSequencer.writable<ClipEvent>().push(e);
        for (const ClipEvent& e : arranger)
            laneSequencer.writable<ClipEvent>().push(e);
        lanes.process(transport.slice(frames));
    }
    ClipEvent arrangerEvent(std::int32_t kind, double position = 0, std::int32_t time = 0)
    {
        return {time, position, nullptr, kind, false};
    }

    Bench bench;
    PointLine arrangement{{{0, 3}}};
    TestClipAutomation clipTimelines[3];
    AutomatedTestClip clip;
    DecimalValueAtomNode& decimal;
    ValueAtomSetup booleanSetup = bench.setup(0);
    std::unique_ptr<BooleanValueAtomNode> booleanStore =
        std::make_unique<BooleanValueAtomNode>(booleanSetup, false, false);
    BooleanValueAtomNode& booleanNode;
    LaneOf decimalLane;
    LaneOf booleanLane;
    engine::EventOutport clipSequencer{engine::PortKind::clipLane, 64};
    engine::EventOutport laneSequencer{engine::PortKind::clipLane, 64};
    AutomationLanesProcessor lanes;
    TestTransport transport;
};

// At one time an arranger start goes before a clip start (the clip's absolute automation wins the
// shared absolute input) and a clip stop before an arranger start.
TEST(AutomationLanesProcessor, MergesArrangerAndClipEventsAtOneTime)
{
    LanesRig rig;
    engine::EngineNode* arrangement = &rig.arrangement.timeline;
    engine::EngineNode* absolute = &rig.clipTimelines[0];
    rig.slice({startOf(&rig.clip, 1.5, 256)}, {rig.arrangerEvent(3, 8, 256)});
    EXPECT_EQ(inputOf(*rig.decimalLane.chain, 0),
              (std::vector<ClipEvent>{{256, 8, arrangement, 0, true}, {256, 1.5, absolute, 0, false}}));
    EXPECT_EQ(inputOf(*rig.decimalLane.chain, 1),
              (std::vector<ClipEvent>{{256, 1.5, &rig.clipTimelines[1], 0, false}}));
    EXPECT_EQ(inputOf(*rig.booleanLane.chain, 0),
              (std::vector<ClipEvent>{{256, 8, arrangement, 0, true}, {256, 1.5, absolute, 0, false}}));
    EXPECT_TRUE(rig.lanes.arrangerAutomationActive());
    EXPECT_EQ(rig.lanes.launchedClip(), &rig.clip);

    rig.slice({stopOf(512)}, {rig.arrangerEvent(3, 9, 512)});
    EXPECT_EQ(inputOf(*rig.decimalLane.chain, 0),
              (std::vector<ClipEvent>{{512, 0, nullptr, 1, false}, {512, 9, arrangement, 0, true}}));
    EXPECT_EQ(inputOf(*rig.decimalLane.chain, 2), (std::vector<ClipEvent>{{512, 0, nullptr, 1, false}}));
    EXPECT_EQ(rig.lanes.launchedClip(), nullptr);
    EXPECT_EQ(rig.lanes.launchedClipPosition(), 0);
}

// An arrangement clip starts only additive and multiplicative automation (on/off lanes get
// nothing); the arranger's stop then stops the absolute sequencer whatever it plays; kind 6 sends
// the arrangement's value once (start and stop at one time) and leaves the started flags alone.
TEST(AutomationLanesProcessor, ArrangementClipsArrangerStopAndPositionSet)
{
    LanesRig rig;
    rig.slice({startOf(&rig.clip, 0, 0, true)}, {});
    EXPECT_TRUE(inputOf(*rig.decimalLane.chain, 0).empty());
    EXPECT_EQ(inputOf(*rig.decimalLane.chain, 1).size(), 1u);
    EXPECT_EQ(inputOf(*rig.decimalLane.chain, 2).size(), 1u);
    EXPECT_TRUE(inputOf(*rig.booleanLane.chain, 0).empty());

    rig.slice({startOf(&rig.clip)}, {}); // a launcher clip: absolute too
    EXPECT_TRUE(rig.decimalLane.chain->started(0));
    rig.slice({}, {rig.arrangerEvent(4, 0, 768)});
    EXPECT_EQ(inputOf(*rig.decimalLane.chain, 0), (std::vector<ClipEvent>{{768, 0, nullptr, 1, true}}));
    EXPECT_FALSE(rig.decimalLane.chain->started(0));
    EXPECT_TRUE(rig.decimalLane.chain->started(1)) << "the clip's additive automation plays on";

    rig.slice({stopOf()}, {});
    send(rig.decimal, core::line::value_atom::message::hasTrackAutomation, engine::Arguments::withBool(true));
    rig.slice({}, {rig.arrangerEvent(6, 2.5, 0)});
    EXPECT_EQ(
        inputOf(*rig.decimalLane.chain, 0),
        (std::vector<ClipEvent>{{0, 2.5, &rig.arrangement.timeline, 0, true}, {0, 0, nullptr, 1, true}}));
    EXPECT_FALSE(rig.decimalLane.chain->started(0));
    EXPECT_FALSE(
        static_cast<FloatAutomationLaneSequencerChain&>(*rig.decimalLane.chain).sequencer(0).isPlaying());
    EXPECT_DOUBLE_EQ(rig.decimal.baseValue(), 3) << "the arrangement's value, applied once";
}

// Lanes that join later: a fresh chain starts the arrangement automation at the slice's first
// beat while the arranger runs (not without an arrangement timeline), and the playing clip's
// automation at the clip's position at that slice's start.
TEST(AutomationLanesProcessor, LanesThatJoinLaterStartWhereTheSongAndClipAre)
{
    LanesRig rig;
    rig.slice({startOf(&rig.clip, 1, 16 * 256)}, {rig.arrangerEvent(3, 0)}, 64);
    // 48 frames of the slice after the start, at 24000 frames a beat.
    EXPECT_DOUBLE_EQ(rig.lanes.launchedClipPosition(), 1 + 48.0 / 24000);

    ValueAtomSetup setup = rig.bench.setup(0);
    DecimalValueAtomNode joining(setup, {0, 0, 1});
    joining.setMeterMemory(&rig.bench.meters.meters);
    LaneOf late(joining, &rig.arrangement.timeline);
    ValueAtomSetup bareSetup = rig.bench.setup(0);
    DecimalValueAtomNode bare(bareSetup, {0, 0, 1});
    bare.setMeterMemory(&rig.bench.meters.meters);
    LaneOf noArrangement(bare);
    rig.clip.timelines[{&joining, 2}] = &rig.clipTimelines[1];
    rig.lanes.insertLane(&late, 5);
    rig.lanes.insertLane(&noArrangement, 0);
    EXPECT_EQ(rig.lanes.laneCount(), 4);
    const double song = rig.transport.song;
    rig.slice({}, {});
    EXPECT_EQ(inputOf(*late.chain, 0),
              (std::vector<ClipEvent>{{0, song, &rig.arrangement.timeline, 0, true}}));
    EXPECT_EQ(inputOf(*late.chain, 1),
              (std::vector<ClipEvent>{{0, 1 + 48.0 / 24000, &rig.clipTimelines[1], 0, true}}));
    EXPECT_TRUE(inputOf(*noArrangement.chain, 0).empty());
    EXPECT_TRUE(inputOf(*rig.decimalLane.chain, 1).empty()) << "started already";

    rig.lanes.removeLane(0);
    EXPECT_EQ(bare.automationChain(), nullptr) << "a removed lane's parameter drops its chain";
    rig.lanes.removeLane(7);
    rig.lanes.clearLanes();
    EXPECT_EQ(rig.lanes.laneCount(), 0);
    EXPECT_EQ(joining.automationChain(), nullptr);
    rig.slice({stopOf()}, {rig.arrangerEvent(4)}); // no lanes: only its own state moves
    EXPECT_FALSE(rig.lanes.arrangerAutomationActive());
}

// Four bars at 120 BPM in slices of 1000 frames (24 a beat): an arrangement ramp 0 → 8 over two
// bars, then flat, and a launcher clip's additive automation 0 → 0.1 → 0 over the four bars, every
// point on a slice boundary. Each slice's value is the points' linear interpolation at the slice's
// end; the base value is reported only when it changes.
TEST(AutomationLanesProcessor, FourBarSongFollowsItsPoints)
{
    Bench bench;
    auto& node = bench.adopt(automatedDecimal(bench, {0, 0, 10}));
    PointLine ramp({{0, 0}, {8, 8}});
    PointLine additive({{0, 0}, {8, 0.1}, {16, 0}});
    TestClipAutomation clipAdditive;
    clipAdditive.points.events = additive.timeline.events;
    AutomatedTestClip clip;
    clip.timelines[{&node, 2}] = &clipAdditive;
    LaneOf lane(node, &ramp.timeline);
    AutomationLanesProcessor lanes;
    engine::EventOutport clips{engine::PortKind::clipLane, 8};
    engine::EventOutport arranger{engine::PortKind::clipLane, 8};
    lanes.connectInport(0, &clips);
    lanes.connectInport(1, &arranger);
    lanes.insertLane(&lane, 0);
    TestTransport transport;
    transport.start();

    const auto interpolate = [](double beat, std::initializer_list<std::pair<double, double>> points) {
        const auto* a = points.begin();
        for (const auto* b = a + 1; b != points.end(); a = b++)
            if (beat <= b->first)
                return a->second + (b->second - a->second) * (beat - a->first) / (b->first - a->first);
        return a->second;
    };
    std::int32_t baseChanges = 0;
    std::int32_t reports = 0;
    double lastBase = -1;
    for (std::int32_t slice = 0; slice < 16 * 24; ++slice) {
        clips.writableBuffer().clear();
        arranger.writableBuffer().clear();
        if (slice == 0) {
            arranger.writable<ClipEvent>().push({0, 0, nullptr, 3, false});
            clips.writable<ClipEvent>().push(startOf(&clip));
        }
        lanes.process(transport.slice(1000));
        const double end = (slice + 1) / 24.0;
        const double base = interpolate(end, {{0, 0}, {8, 8}, {16, 8}});
        const double expected = base + 10 * interpolate(end, {{0, 0}, {8, 0.1}, {16, 0}});
        ASSERT_NEAR(node.baseValue(), base, 1e-9) << "slice " << slice;
        ASSERT_NEAR(node.targetValue(), expected, 1e-9) << "slice " << slice;
        if (node.baseValue() != lastBase)
            ++baseChanges;
        lastBase = node.baseValue();
        for (const auto& entry : bench.takeActions())
            reports += entry.code == core::line::value_atom::action::automationValue;
    }
    EXPECT_EQ(reports, baseChanges);
    // The ramp's slices (the last may land a rounding away from 8), then nothing while flat.
    EXPECT_GE(reports, 8 * 24);
    EXPECT_LE(reports, 8 * 24 + 1);
}

// A track's automation lane node binds its parameter to the chain made for it; a new parameter
// comes with a new chain (the old one goes back in the message), and no parameter unbinds the lane.
TEST(AutomationLaneNode, SwapsAndDropsItsChainWithItsParameter)
{
    Bench bench;
    auto& first = bench.adopt(automatedDecimal(bench, {0, 0, 1}));
    const std::unique_ptr<DecimalValueAtomNode> secondNode = automatedDecimal(bench, {0, 0, 1});
    DecimalValueAtomNode& second = *secondNode;
    AutomationLaneNode lane(nullptr, nullptr, &first, first.createAutomationChain());
    AutomationLaneSequencerChainBase* chain = lane.automationChain();
    ASSERT_TRUE(chain);
    EXPECT_EQ(first.automationChain(), chain);

    const auto rebind = [&](ValueAtomNode* node) {
        std::unique_ptr<engine::Arguments> arguments(engine::Arguments::withNodeRef(node));
        auto* handover = new engine::Handover<AutomationLaneSequencerChainBase>(
            node ? node->createAutomationChain() : nullptr);
        arguments->appendOwnedObject(handover);
        lane.applyAttribute(core::line::automation_lane::message::valueAtom, arguments.get());
        return handover->object.get(); // the chain sent back
    };
    EXPECT_EQ(rebind(&second), chain);
    EXPECT_EQ(first.automationChain(), nullptr);
    EXPECT_EQ(lane.valueAtomNode(), &second);
    EXPECT_EQ(second.automationChain(), lane.automationChain());

    chain = lane.automationChain();
    EXPECT_EQ(rebind(nullptr), chain);
    EXPECT_EQ(lane.valueAtomNode(), nullptr);
    EXPECT_EQ(lane.automationChain(), nullptr);
    EXPECT_EQ(second.automationChain(), nullptr);
}

// A track's lanes for 1,000 slices with points, clip starts and stops and arranger stops: no
// allocation on the slice path.
TEST(AutomationLanesProcessor, SlicesAllocateNothing)
{
    LanesRig rig;
    PointLine points({{0, 0.1}, {0.25, 0.5}, {0.5, 0.2}, {1, 0.9}});
    for (TestClipAutomation& timeline : rig.clipTimelines)
        timeline.points.events = points.timeline.events;
    engine::testsupport::TestLoop loop{0, 1};
    rig.clipTimelines[1].loop = &loop;
    rig.slice({}, {rig.arrangerEvent(3)});
    rig.clipSequencer.writableBuffer().clear();
    rig.laneSequencer.writableBuffer().clear();
    engine::buildInterpolationTables();
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        rig.clipSequencer.writableBuffer().clear();
        rig.laneSequencer.writableBuffer().clear();
        if (slice % 200 == 10)
            rig.clipSequencer.writable<ClipEvent>().push(startOf(&rig.clip, 0.5, 512));
        if (slice % 200 == 150)
            rig.clipSequencer.writable<ClipEvent>().push(stopOf(256));
        if (slice % 500 == 300)
            rig.laneSequencer.writable<ClipEvent>().push(rig.arrangerEvent(4));
        rig.lanes.process(rig.transport.slice(97));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace kvl::mirror::parameter_tests
