/*
 * Checks how key and velocity pick a sample, how messages rewrite a sample's fields and swap its
 * media reference, how the play count reaches the meter memory, and how a component announces
 * sample data as events. The nodes are built directly and driven through their child, attribute
 * and process calls, without an engine or a document around them. Zones refer to samples by raw
 * pointer, so the fixture owns both and keeps them alive while the multisample node selects among
 * them. Results are mostly compared by address, because the samples are built from equal settings
 * and only identity tells them apart.
 */
#include "engine/mirror/sampling/SamplerResourceNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaItemSource.h"
#include "engine/core/port/Event.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/MultisampleResourceLine.h"
#include "engine/mirror/parameters/ParameterTestSupport.h"
#include "engine/mirror/sampling/SamplerMessages.h"
#include "engine/mirror/sampling/SamplerResourceComponentNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl::mirror {
namespace {

namespace sampler = core::messages::sampler;
namespace single = kvl::core::messages::single_sample_resource;

// Hands out numbered references and records which come back.
class CountingMedia final : public engine::MediaItemSource
{
public:
    // Both arguments are ignored. Each call makes a new object, so two references held at once
    // have different addresses and a test can tell which one came back.
    engine::MediaItemReference* acquireSampleMediaItem(const base::core::String&, std::uint64_t) override
    {
        // The count is acquisitions minus releases: it must be back at 0 once nothing holds a
        // reference, and a double release would take it below.
        ++held;
        return new engine::MediaItemReference{nullptr};
    }
    void releaseReference(engine::MediaItemReference* reference) override
    {
        // A null reference leaves the count and the list alone, so the balance reflects real
        // references only.
        if (!reference)
            return;
        --held;
        // The recorded pointer serves for comparing addresses; the object is deleted on the next
        // line, so entries of this list must not be dereferenced.
        released.push_back(reference);
        delete reference;
    }
    std::int32_t held = 0;
    std::vector<engine::MediaItemReference*> released;
};

// The defaults leave out the media source, the reference and the meter helper, so tests of
// selection and of plain fields need to set up none of them.
std::unique_ptr<SingleSampleResourceNode> sampleNode(engine::MediaItemSource* media = nullptr,
                                                     engine::MediaItemReference* item = nullptr,
                                                     EngineSharedMemoryHelperNode* helper = nullptr)
{
    return std::make_unique<SingleSampleResourceNode>(nullptr, SingleSampleSettings{}, media, item, helper);
}

struct Multisample
{
    // Zone i plays sample i. The sample is created first because its zone takes a raw pointer to
    // it, and the zone is inserted at the last index, so the order of the ranges is the order in
    // which the zones are searched.
    explicit Multisample(std::initializer_list<MultisampleZoneNode::Range> ranges)
    {
        for (const MultisampleZoneNode::Range& r : ranges) {
            samples.push_back(sampleNode());
            zones.push_back(std::make_unique<MultisampleZoneNode>(nullptr, r, samples.back().get()));
            node.childInserted(core::line::multisample_resource::relation::zones, zones.back().get(),
                               std::int64_t(zones.size() - 1));
        }
    }
    const SingleSampleResourceData* select(std::int32_t key, std::int32_t velocity)
    {
        return node.getSamplerResourceData()->select(key, velocity);
    }
    // Gives the address of the zone's sample data, to be compared with what select() returns.
    const SingleSampleResourceData* of(std::size_t zone) const { return &samples[zone]->data(); }

    // Members are destroyed in reverse order of declaration: zones first, then the samples they
    // point to, then this node. A zone therefore never outlives its sample.
    MultiSampleResourceNode node{nullptr};
    std::vector<std::unique_ptr<SingleSampleResourceNode>> samples;
    std::vector<std::unique_ptr<MultisampleZoneNode>> zones;
};

TEST(MultiSampleResourceNode, TheFirstZoneHoldingKeyAndVelocityPlays)
{
    // The ranges overlap on keys 48 to 59, where the order of the zones has to decide: key 50 at
    // velocity 100 fits both and must give zone 0, while key 65 fits zone 1 alone.
    Multisample multi{{0, 59, 1, 127}, {48, 72, 1, 127}};
    struct Case
    {
        std::int32_t key;
        std::int32_t velocity;
        std::int32_t zone; // -1 none
    };
    // The bounds are inclusive: 59/1 and 72/127 sit on the edges and still match, and 73 is one
    // key too high. Velocity 0 misses because both ranges start at 1, even though key 50 lies in
    // both.
    const Case cases[] = {{50, 100, 0},  {59, 1, 0},  {65, 100, 1}, {72, 127, 1},
                          {80, 100, -1}, {50, 0, -1}, {0, 1, 0},    {73, 64, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(multi.select(c.key, c.velocity), c.zone < 0 ? nullptr : multi.of(std::size_t(c.zone)))
            << c.key << "/" << c.velocity;
}

TEST(MultiSampleResourceNode, ChildCommandsKeepTheZonesInModelOrderAndOtherRelationsAreIgnored)
{
    // Both zones accept every key and velocity asked for here, so the selected sample reveals
    // which zone comes first.
    Multisample multi{{0, 127, 1, 127}, {0, 127, 1, 127}};
    EXPECT_EQ(multi.select(60, 60), multi.of(0));
    multi.node.childRemoved(core::line::multisample_resource::relation::zones, multi.zones[0].get(), 0);
    EXPECT_EQ(multi.select(60, 60), multi.of(1));
    // The removed zone comes back at index 1, behind the other one. Had it returned to the front,
    // the selection below would give sample 0 again.
    multi.node.childInserted(core::line::multisample_resource::relation::zones, multi.zones[0].get(), 1);
    EXPECT_EQ(multi.node.zone(1), multi.zones[0].get());
    EXPECT_EQ(multi.select(60, 60), multi.of(1));

    // Another relation changes nothing (the model thread reports it as the command is posted).
    testing::internal::CaptureStderr();
    multi.node.planChildInserted(3, multi.zones[0].get(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown relation 3"), std::string::npos);
    multi.node.childInserted(3, multi.zones[0].get(), 0);
    multi.node.childRemoved(3, multi.zones[1].get(), 0);
    EXPECT_EQ(multi.node.zoneCount(), 2);

    // A zone's bounds change through messages 0 to 3.
    std::unique_ptr<engine::Arguments> high(engine::Arguments::withInt32(40));
    // The order is now zones[1], zones[0]. With its high key down to 40 the first of them no
    // longer holds key 60, and the search falls through to the second.
    multi.zones[1]->applyAttribute(core::line::multisample_zone::message::highKey, high.get());
    EXPECT_EQ(multi.select(60, 60), multi.of(0));
    // Key 10 still fits both zones after the change of bounds, so a null result shows that the
    // list itself is empty.
    multi.node.relationCleared(core::line::multisample_resource::relation::zones);
    EXPECT_EQ(multi.select(10, 60), nullptr);
}

TEST(SingleSampleResourceNode, MessagesReplaceTheirFields)
{
    auto node = sampleNode();
    SingleSampleResourceData& d = node->data();
    // Takes ownership of the arguments and frees them once the attribute is applied, so the checks
    // below read values the node has taken over, not the message.
    const auto send = [&](std::int32_t id, engine::Arguments* arguments) {
        std::unique_ptr<engine::Arguments> owned(arguments);
        node->applyAttribute(id, owned.get());
    };
    send(single::loopEnable, engine::Arguments::withBool(true));
    send(single::reverse, engine::Arguments::withBool(true));
    send(single::keytrack, engine::Arguments::withBool(true));
    send(core::line::single_sample_resource::message::rootKey, engine::Arguments::withInt32(48));
    send(single::fineTune, engine::Arguments::withDouble(-0.25));
    send(single::gainDb, engine::Arguments::withDouble(-6));
    send(single::sampleStart, engine::Arguments::withDouble(0.5));
    send(single::sampleEnd, engine::Arguments::withDouble(2.5));
    send(single::loopStart, engine::Arguments::withDouble(1));
    send(single::loopEnd, engine::Arguments::withDouble(2));
    send(single::loopCrossfadeLength, engine::Arguments::withDouble(0.1));
    EXPECT_TRUE(d.loopEnable && d.reverse && d.keytrack);
    EXPECT_EQ(d.rootKey, 48);
    // Tuning and gain are compared with float tolerance. The positions and the crossfade below are
    // compared exactly, and 0.1 would fail there if it had passed through a float.
    EXPECT_FLOAT_EQ(d.fineTune, -0.25f);
    EXPECT_FLOAT_EQ(d.gainDb, -6);
    EXPECT_EQ(d.sampleStart, 0.5);
    EXPECT_EQ(d.sampleEnd, 2.5);
    EXPECT_EQ(d.loopStart, 1);
    EXPECT_EQ(d.loopEnd, 2);
    EXPECT_EQ(d.loopCrossfadeLength, 0.1);
    // A single sample answers select() with its own data, so a caller can treat it like a
    // multisample.
    EXPECT_EQ(d.select(1, 1), &d);
    EXPECT_EQ(&d.owner(), node.get());
}

// The node swaps the new reference for the one it held, which goes back in the message and is
// released with it (model thread); the node's own goes with the node.
TEST(SingleSampleResourceNode, ANewMediaItemSendsTheOldOneBackInItsMessage)
{
    CountingMedia media;
    engine::MediaItemReference* first = media.acquireSampleMediaItem("a.wav", 0);
    auto node = sampleNode(&media, first);
    engine::MediaItemReference* second = media.acquireSampleMediaItem("b.wav", 0);
    {
        std::unique_ptr<engine::Arguments> message(new engine::Arguments());
        // After the swap this argument carries the first reference. The inner scope ends the
        // message's life, which is what triggers the release: nothing is in the list before the
        // brace, and the first reference alone after it.
        message->appendOwnedObject(new sampler::MediaItemArgument(&media, second));
        node->applyAttribute(core::line::single_sample_resource::message::mediaItem, message.get());
        EXPECT_EQ(node->data().mediaItem, second);
        EXPECT_TRUE(media.released.empty()) << "nothing is released on the audio thread";
    }
    EXPECT_EQ(media.released, std::vector<engine::MediaItemReference*>{first});
    {
        std::unique_ptr<engine::Arguments> none(new engine::Arguments());
        // The argument starts without a source or a reference, yet the second reference must be
        // released when it is destroyed, so the release has to reach the source the node was
        // using.
        none->appendOwnedObject(new sampler::MediaItemArgument(nullptr, nullptr));
        node->applyAttribute(core::line::single_sample_resource::message::mediaItem, none.get());
        EXPECT_EQ(node->data().mediaItem, nullptr);
    }
    EXPECT_EQ(media.held, 0);
    // The node holds no reference any more, so its destruction must release nothing further and
    // the count stays at 0.
    node.reset();
    EXPECT_EQ(media.held, 0);
}

TEST(SingleSampleResourceNode, ThePlayCountNeverGoesBelowZeroAndIsMirroredOnlyInsideTheMeterMemory)
{
    parameter_tests::Meters meters;
    struct Case
    {
        std::int32_t offset;
        bool written;
    };
    // Offset 64 lies inside the memory and -1 before it. At size - 2 just two of the four bytes
    // would fit, so the write must be refused as a whole, and the last offset lies past the end.
    const Case cases[] = {{64, true},
                          {-1, false},
                          {std::int32_t(parameter_tests::Meters::size) - 2, false},
                          {std::int32_t(parameter_tests::Meters::size) + 64, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Every whole cell gets -7, a value the count cannot take, so a write to any of them shows
        // up later, even a write of 0.
        for (std::int64_t at = 0; at + 4 <= std::int64_t(parameter_tests::Meters::size); at += 4)
            meters.put<std::int32_t>(at, -7);
        auto node = sampleNode(nullptr, nullptr, new EngineSharedMemoryHelperNode(nullptr, c.offset));
        node->setMeterMemory(&meters.meters);
        node->changePlayCount(1);
        node->changePlayCount(1);
        node->changePlayCount(-1);
        EXPECT_EQ(node->playCount(), 1);
        if (c.written) {
            EXPECT_EQ(meters.at<std::int32_t>(c.offset), 1);
        }
        // The count goes from 1 to 0 and the second decrement has to stop there instead of
        // reaching -1.
        node->changePlayCount(-1);
        node->changePlayCount(-1);
        EXPECT_EQ(node->playCount(), 0);
        // Exactly one cell may differ for the valid offset, the mirrored count of 0, and none for
        // the refused ones, which also catches a write that landed in a wrong place.
        std::int32_t changedCells = 0;
        for (std::int64_t at = 0; at + 4 <= std::int64_t(parameter_tests::Meters::size); at += 4)
            changedCells += meters.at<std::int32_t>(at) != -7;
        EXPECT_EQ(changedCells, c.written ? 1 : 0);
        if (c.written) {
            EXPECT_EQ(meters.at<std::int32_t>(c.offset), 0);
        }
    }
}

TEST(SamplerResourceComponentNode, AnnouncesTheCurrentResourceDataAsTheLastEventOfItsSlice)
{
    auto sample = sampleNode();
    kvl::mirror::SamplerResourceComponentNode component(nullptr, sample.get());
    // Runs one slice and returns the pointer events then present at outport 0, so consecutive
    // calls show what is carried from slice to slice.
    const auto slice = [&] {
        component.process(engine::testsupport::contextOf(64));
        return engine::testsupport::eventsOf<engine::PointerEvent<void>>(component.getOutport(0));
    };
    auto events = slice();
    // Before the first announcement the carried value is null; the sample's data follows as a
    // second event at time 0.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].pointer, nullptr);
    EXPECT_EQ(events[1].time, 0);
    EXPECT_EQ(events[1].pointer, sample->getSamplerResourceData());

    events = slice(); // nothing changed: the carried event only
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, engine::carriedEventTime);
    EXPECT_EQ(events[0].pointer, sample->getSamplerResourceData());

    // A cleared playback resource announces no data; the node it held is not deleted.
    std::unique_ptr<engine::Arguments> none(engine::Arguments::withNodeRef(nullptr));
    component.applyAttribute(kvl::common_atoms::line::sampler_resource_component::message::playbackResource,
                             none.get());
    events = slice();
    // The change again adds an event after the carried one, and the last event, now null, is the
    // value that holds from here on.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].pointer, nullptr);
    EXPECT_EQ(component.outportKind(0), engine::PortKind::pointerParameter);
}

} // namespace
} // namespace kvl::mirror
