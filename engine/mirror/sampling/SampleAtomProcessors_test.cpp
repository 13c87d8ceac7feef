/*
 * Drives the atom processors slice by slice and checks what reaches outport 0 and which media
 * references come back. The bench stands in for the atom: it posts handles in messages, runs
 * 64-frame slices and reads the events. A reference comes back when a message is deleted with the
 * given-up reference in its handle, so the order of posts and slices decides what has been
 * released at each check.
 */
#include "engine/mirror/sampling/SampleAtomProcessors.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/port/Event.h"
#include "engine/core/processors/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvl::mirror {
namespace {

using engine::PortKind;
using engine::testsupport::contextOf;
using engine::testsupport::eventsOf;
using engine::testsupport::recordOf;

// Hands out fresh references and records the ones that come back.
class CountingSampleMedia final : public engine::MediaItemSource
{
public:
    engine::MediaItemReference* acquireSampleMediaItem(const base::core::String&, std::uint64_t) override
    {
        return new engine::MediaItemReference{nullptr};
    }
    void releaseReference(engine::MediaItemReference* reference) override
    {
        released.push_back(reference);
        // The list keeps the address after the object is gone, so its entries serve for comparison
        // and must not be dereferenced.
        delete reference;
    }
    std::vector<engine::MediaItemReference*> released;
};

struct ReferenceBench
{
    explicit ReferenceBench(bool withPath)
        : processor(recordOf({}, {PortKind::pointerParameter}), {},
                    {&media, withPath ? media.acquireSampleMediaItem("a.wav", 0) : nullptr})
    {
    }
    // A path change as the atom posts it: the message is deleted (model thread) once applied.
    engine::MediaItemReference* post()
    {
        engine::MediaItemReference* reference = media.acquireSampleMediaItem("b.wav", 0);
        // Applying the message swaps a given-up reference into the handle, and deleting the
        // message on return releases it. The new reference is allocated before that, so its
        // address can't be a reuse of the released one.
        std::unique_ptr<engine::Arguments> message(new engine::Arguments());
        message->appendOwnedObject(new engine::MediaItemHandle(media, reference));
        processor.applyAttribute(common_atoms::line::sample_reference_atom::message::mediaItem,
                                 message.get());
        return reference;
    }
    std::vector<engine::PointerEvent<void>> slice()
    {
        processor.process(contextOf(64));
        return eventsOf<engine::PointerEvent<void>>(processor.getOutport(0));
    }

    // Declared before the processor, so it exists when the first reference is acquired and
    // outlives the processor, whose destructor still hands references back.
    CountingSampleMedia media;
    SampleReferenceAtomProcessor processor;
};

TEST(SampleReferenceAtomProcessor, AnnouncesTheLastReferenceOfASliceAndReleasesOnlyWhatItGaveUp)
{
    auto bench = std::make_unique<ReferenceBench>(true);
    engine::MediaItemReference* initial = bench->processor.pending();
    auto events = bench->slice();
    ASSERT_EQ(events.size(), 2u);
    // The slice opens with the value carried in, null before the first announcement; the pending
    // reference follows as the second event.
    EXPECT_EQ(events[0].pointer, nullptr);
    EXPECT_EQ(events[1].pointer, initial);

    // Two changes within one slice: the first goes back as the second arrives; only the second is
    // announced.
    engine::MediaItemReference* first = bench->post();
    EXPECT_TRUE(bench->media.released.empty()) << "the announced one stays until the next announcement";
    engine::MediaItemReference* second = bench->post();
    EXPECT_EQ(bench->media.released, std::vector<engine::MediaItemReference*>{first});
    events = bench->slice();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].pointer, second);
    EXPECT_EQ(bench->processor.current(), second);
    EXPECT_EQ(bench->media.released.size(), 1u) << "the old file stays loaded through the change";

    // The reference announced before goes back with the next message.
    bench->post();
    EXPECT_EQ(bench->media.released.back(), initial);
}

TEST(SampleReferenceAtomProcessor, AnEmptyPathAnnouncesNoReference)
{
    ReferenceBench bench(false);
    for (int i = 0; i < 3; ++i) {
        const auto events = bench.slice();
        ASSERT_EQ(events.size(), 1u);
        // The one event is the carried null: with nothing pending, no announcement is added in
        // later slices either.
        EXPECT_EQ(events[0].pointer, nullptr);
    }
}

TEST(SampleAtomProcessors, TheValueAtomsProduceNothingPerSlice)
{
    SampleDataProcessor data(recordOf({}, {PortKind::intParameter}));
    ASSERT_FALSE(data.getProcessFunction().isNone());
    // Puts a value at frame 5 (times count 1/256 frame) into the outport, as if left by an earlier
    // slice. Starting the next slice must reduce it to one carried event.
    static_cast<engine::EventOutport&>(*const_cast<engine::Outport*>(data.getOutport(0)))
        .writable<engine::IntEvent>()
        .push({5 * 256, 3});
    data.process(contextOf(64));
    const auto carried = eventsOf<engine::IntEvent>(data.getOutport(0));
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0].time, engine::carriedEventTime);

    MediaLengthProcessor length(recordOf({}, {PortKind::intParameter}));
    MediaSamplerateProcessor rate(recordOf({}, {PortKind::audioMono}));
    EXPECT_FALSE(length.getProcessFunction().isNone());
    EXPECT_FALSE(rate.getProcessFunction().isNone());
    SampleRecorderProcessor recorder(recordOf({PortKind::audioStereo}, {}));
    // An empty process function keeps the recorder out of the slice, yet its ports are still
    // created from the record.
    EXPECT_TRUE(recorder.getProcessFunction().isNone());
    EXPECT_EQ(recorder.inportCount(), 1);
}

} // namespace
} // namespace kvl::mirror
