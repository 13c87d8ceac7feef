// Automation played in a running document: a track's automation lane drives its mixer's volume from
// the lane's arrangement timeline, and the arrangement clip the track plays adds its own automation.

#include "SyntheticDocument.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/parameters/FloatValueAtomNode.h"
#include "engine/mirror/transport/TransportNode.h"
#include "kavel_core/AdditiveClipAutomationTimeline.h"
#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/ClipCueMarkerTimeline.h"
#include "kavel_core/DecimalValueEvent.h"
#include "kavel_core/DecimalValueType.h"
#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/FloatAutomationEventTimeline.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/TempoValueAtom.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/Transport.h"
#include "kavel_core/VolumeValueAtom.h"

#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using namespace kvl::core;
using Points = std::vector<std::pair<double, double>>; // beat, value

// Sets the strong one-to-one `name` of `owner`, as the reader does.
void own(olvest::core::ModelObject* owner, const char* name, olvest::core::ModelObject* target)
{
    static_cast<olvest::core::OneToOneRelationshipDefinition*>(
        owner->getDefinition()->findRelationshipByName(base::core::String(name)))
        ->storeTarget(owner, target);
}

SmartPtr<FloatAutomationEventTimeline> pointsOf(const Points& points)
{
    SmartPtr<FloatAutomationEventTimeline> timeline = FloatAutomationEventTimeline::newInstance();
    for (const auto& [beat, value] : points) {
        SmartPtr<DecimalValueEvent> point = DecimalValueEvent::newInstance();
        point->applyTime(beat);
        point->applyValue(value);
        timeline->insertEvent(point.get(), timeline->eventsCount());
    }
    return timeline;
}

// The straight-line interpolation of `points` at `beat`, holding the ends.
double interpolate(const Points& points, double beat)
{
    if (beat <= points.front().first)
        return points.front().second;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto [b0, v0] = points[i - 1];
        const auto [b1, v1] = points[i];
        if (beat < b1)
            return v0 + (v1 - v0) * (beat - b0) / (b1 - b0);
    }
    return points.back().second;
}

// One track at 120 bpm whose arrangement clip (beat 0, 16 beats, no loop) plays; its mixer's
// volume has an automation lane.
struct AutomatedTrack
{
    AutomatedTrack()
    {
        document = syntheticDocument({.tracks = 1, .clips = 1, .notes = 0});
        document->getTransport()->getTempo()->applyValue(120);
        track = static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
        track->applyActive(true);
        track->applyIsArrangementActive(true);
        volume = track->getMixer()->getVolume();
        auto* type = static_cast<DecimalValueType*>(volume->getValueType());
        type->applyMin(0);
        type->applyMax(1);
        clip = static_cast<InstrumentNoteClipEvent*>(track->getTimeline()->getClipTimeline()->eventAt(0));
        clip->applyTime(0);
        clip->applyDuration(16);
        content = static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
        content->getCueMarkerTimeline()->applyIsLoopEnabled(false);
        lane = PermanentAutomationLane::newInstance();
        lane->setValueAtom(volume);
        track->insertAutomationLane(lane.get(), 0);
    }

    ~AutomatedTrack()
    {
        root.reset();
        // No node holds an arrangement automation timeline's node, which only a running engine
        // frees with its timeline.
        if (EngineObject* arrangement = lane->getArrangementTrackAutomationTimeline())
            delete arrangement->engineNodeIfCreated();
    }

    void automateArrangement(const Points& points)
    {
        SmartPtr<ArrangementAutomationTimeline> arrangement = ArrangementAutomationTimeline::newInstance();
        arrangement->setAutomationEventTimeline(pointsOf(points).get());
        lane->setArrangementTrackAutomationTimeline(arrangement.get());
    }

    void addToClip(const Points& points)
    {
        SmartPtr<AdditiveClipAutomationTimeline> automation = AdditiveClipAutomationTimeline::newInstance();
        automation->setAutomationEventTimeline(pointsOf(points).get());
        own(automation.get(), "cue_marker_timeline", ClipCueMarkerTimeline::newInstance().get());
        automation->setValueAtom(volume);
        automation->setEffectiveCueMarkerTimeline(
            static_cast<ClipCueMarkerTimeline*>(content->getCueMarkerTimeline()));
        content->insertAdditiveAutomationTimeline(automation.get(), 0);
    }

    // Builds the document's nodes and starts the transport from beat 0.
    kvl::mirror::FloatValueAtomNode* start()
    {
        model = std::make_unique<DocumentNodeModel>(*document);
        root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), *model);
        root->installRunOrders();
        // The lane made the volume's node; while no mixer node holds it, it is the test's.
        if (!track->getMixer()->engineNodeIfCreated())
            volumeNode.reset(volume->engineNodeIfCreated());
        if (!root->transport())
            return nullptr;
        root->transport()->startPlayback();
        return dynamic_cast<kvl::mirror::FloatValueAtomNode*>(volume->engineNodeIfCreated());
    }

    SmartPtr<KavelDocument> document;
    Track* track = nullptr;
    VolumeValueAtom* volume = nullptr;
    InstrumentNoteClipEvent* clip = nullptr;
    InstrumentNoteClipContentTimeline* content = nullptr;
    SmartPtr<PermanentAutomationLane> lane;
    std::unique_ptr<kvl::mirror::EngineObjectNode> volumeNode; // after the root, which holds the lane
    std::unique_ptr<DocumentNodeModel> model;
    std::unique_ptr<kvl::mirror::KavelDocumentNode> root;
};

engine::BlockContext sliceOf(std::int32_t frames)
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = 48000;
    context.rateReciprocal = 1.0 / 48000;
    return context;
}

// Four bars: the arrangement ramps the volume up and down again while the clip adds a ramp of its
// own. Every point lies on a slice boundary; after each slice the volume stands where the two
// straight lines meet at the slice's end, within 1e-9, and nothing allocates.
TEST(AutomationPlayback, FourBarsFollowTheArrangementAndTheClip)
{
    const Points arrangement{{0, 0.2}, {4, 0.6}, {8, 0.3}, {16, 0.5}};
    const Points additive{{0, 0}, {8, 0.2}, {16, 0}};
    AutomatedTrack song;
    song.automateArrangement(arrangement);
    song.addToClip(additive);
    kvl::mirror::FloatValueAtomNode* node = song.start();
    ASSERT_TRUE(node);
    double lo = 0;
    double hi = 1;
    node->automationRange(lo, hi);

    const engine::BlockContext context = sliceOf(32);
    const double beatsPerSlice = 32 / 24000.0;
    const int slices = 16 * 750;
    engine::testsupport::AllocationTrap trap;
    int wrong = 0;
    for (int slice = 0; slice < slices && wrong < 5; ++slice) {
        song.root->processBlock(context);
        const double beat = (slice + 1) * beatsPerSlice;
        const double base = interpolate(arrangement, beat);
        const double expected = base + interpolate(additive, beat) * (hi - lo);
        if (std::abs(node->baseValue() - base) > 1e-9 || std::abs(node->targetValue() - expected) > 1e-9) {
            ++wrong;
            ADD_FAILURE() << "slice " << slice << " (beat " << beat << "): base " << node->baseValue()
                          << " expected " << base << ", value " << node->targetValue() << " expected "
                          << expected;
        }
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace model::test
