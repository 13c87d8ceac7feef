// A track taken out of its group (kept by its id, as for a move) while a clip of it plays; the clip
// deleted while the track is out; then the track put back, moved into another group, put back and
// deleted in one edit, or left out until the engine ends. The clip is a note clip (the drums), an
// audio clip (the pad's, put in place of its note clip) or a clip with automation (the bass's, with
// additive automation of the volume its lane automates), played or stopped. While the pad is out, the
// instrument its chain plays and the return track its send feeds are deleted too. What the track
// held of what was deleted goes with it: the engine runs on, renders and ends with exit code 0 (the
// sanitizers end it on a fault, LeakSanitizer's reports on a leak).
#include "programs/kavel-engine/testsupport/DocumentEdits.h"
#include "programs/tenvol-demo/EditStormSession.h"
#include "programs/tenvol-demo/SongDocument.h"

#include "model/tests/SyntheticDocument.h"

#include "kavel_core/AudioNoteClipContentTimeline.h"
#include "kavel_core/AudioNoteClipEvent.h"
#include "kavel_core/AudioNoteEvent.h"
#include "kavel_core/AudioNoteEventTimeline.h"
#include "kavel_core/DecimalValueEvent.h"
#include "kavel_core/FloatAutomationEventTimeline.h"
#include "kavel_core/TrackGroup.h"

#include "base/core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tenvol::demo::kept_track_test {

using base::core::SmartPtr;
using kvl::kavel_engine::testsupport::DocumentEdits;

// What becomes of the track taken out.
enum class Back { putBack, moved, deleted, leftOut };

struct KeptTrackRow
{
    Back back;
    bool playing;
};

std::string nameOf(const ::testing::TestParamInfo<KeptTrackRow>& info)
{
    static const char* const backs[] = {"PutBack", "Moved", "Deleted", "LeftOut"};
    return std::string(backs[int(info.param.back)]) + (info.param.playing ? "Playing" : "Stopped");
}

class KeptTrack : public ::testing::TestWithParam<KeptTrackRow>
{
protected:
    static std::int32_t clipTimelineOf(DocumentEdits& edits, std::int32_t track)
    {
        return edits.partOf(edits.partOf(track, "timeline"), "clip_timeline");
    }
    static std::int32_t indexIn(DocumentEdits& edits, std::int32_t owner, const char* list, std::int32_t item)
    {
        for (std::int32_t i = 0; i < edits.countOf(owner, list); ++i)
            if (edits.itemOf(owner, list, i) == item)
                return i;
        return -1;
    }
};

TEST_P(KeptTrack, AClipDeletedWhileItsTrackIsOutIsLetGo)
{
    const KeptTrackRow row = GetParam();
    // The whole song: its clips play on through the edits.
    EditStormSession session(::testing::TempDir(), "kept-track-" + nameOf({row, 0}), songBars);
    ASSERT_TRUE(session.connect()) << session.failure();
    DocumentEdits& edits = session.edits();
    const std::vector<std::int32_t> tracks = edits.idsOf("track"); // drums, bass, pad, return, master
    const std::int32_t drums = tracks.at(0);
    const std::int32_t bass = tracks.at(1);
    const std::int32_t pad = tracks.at(2);
    const std::int32_t group = edits.idsOf("track_group").at(0);
    model::test::ObjectMaker maker;

    // The pad plays an audio clip in place of its notes: one stretched note over the whole song.
    const std::int32_t padClips = clipTimelineOf(edits, pad);
    ASSERT_TRUE(session.send(edits.deleteItem(padClips, "events", 0)));
    {
        SmartPtr<kvl::core::AudioNoteClipEvent> clip = maker.audioClip(
            base::core::String::fromUtf8((session.folder() + "/samples/kick.wav").c_str()), 1);
        clip->applyDuration(4096);
        auto* content = static_cast<kvl::core::AudioNoteClipContentTimeline*>(clip->getContentTimeline());
        static_cast<kvl::core::AudioNoteEvent*>(content->getNoteTimeline()->eventAt(0))->applyDuration(4096);
        ASSERT_TRUE(session.send(edits.insertData(padClips, "events", edits.newObjectData(clip.get()), 0)));
        ASSERT_TRUE(edits.lastApplied());
    }
    // The bass's clip automates the volume that the bass's lane automates.
    {
        const std::int32_t content =
            edits.partOf(edits.itemOf(clipTimelineOf(edits, bass), "events", 0), "content_timeline");
        SmartPtr<olvest::core::ModelObject> points = maker.make("float_automation_event_timeline");
        for (std::int32_t beat = 0; beat < 64; ++beat) {
            SmartPtr<olvest::core::ModelObject> point = maker.make("decimal_value_event");
            auto* value = static_cast<kvl::core::DecimalValueEvent*>(point.get());
            value->applyTime(beat);
            value->applyValue(beat % 2 == 0 ? -0.25 : 0.25);
            auto* timeline = static_cast<kvl::core::FloatAutomationEventTimeline*>(points.get());
            timeline->insertEvent(value, timeline->eventsCount());
        }
        SmartPtr<olvest::core::ModelObject> automation = maker.make("additive_clip_automation_timeline");
        model::test::setOwnedTarget(automation.get(), "automation_event_timeline", points.get());
        model::test::setWeakTarget(automation.get(), "value_atom",
                                   edits.objectWithId(edits.partOf(edits.partOf(bass, "mixer"), "volume")));
        maker.link();
        ASSERT_TRUE(session.send(edits.insertData(content, "additive_automation_timelines",
                                                  edits.newObjectData(automation.get()), 0)));
        ASSERT_TRUE(edits.lastApplied());
    }
    // Another group to move the tracks into.
    std::int32_t otherGroup = 0;
    if (row.back == Back::moved) {
        SmartPtr<kvl::core::TrackGroup> made = maker.make<kvl::core::TrackGroup>();
        maker.link();
        const std::int32_t at = edits.countOf(group, "owned_main_tracks");
        ASSERT_TRUE(
            session.send(edits.insertData(group, "owned_main_tracks", edits.newObjectData(made.get()), at)));
        ASSERT_TRUE(edits.lastApplied());
        otherGroup = edits.itemOf(group, "owned_main_tracks", at);
    }
    if (row.playing) {
        ASSERT_TRUE(session.play()) << session.failure();
    }
    ASSERT_TRUE(session.stillRunsAfter(300)) << session.failure();

    // Each track taken out, its playing clip deleted, and the track's fate, in turn; each step has a
    // few slices to play (the deleted clip's nodes are freed meanwhile).
    for (const std::int32_t track : {drums, pad, bass}) {
        SCOPED_TRACE("track " + std::to_string(track));
        const std::int32_t index = indexIn(edits, group, "owned_main_tracks", track);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(session.send(edits.removeItem(group, "owned_main_tracks", index))) << session.failure();
        ASSERT_TRUE(edits.lastApplied());
        ASSERT_TRUE(session.stillRunsAfter(200)) << session.failure();
        ASSERT_TRUE(session.send(edits.deleteItem(clipTimelineOf(edits, track), "events", 0)))
            << session.failure();
        ASSERT_TRUE(edits.lastApplied());
        if (track == pad) {
            // The other parts a kept track may lose while out: the instrument its chain plays, and
            // the return track its mixer sends to.
            const std::int32_t chain = edits.partOf(pad, "device_chain");
            ASSERT_TRUE(session.send(edits.deleteItem(chain, "devices", 0))) << session.failure();
            EXPECT_TRUE(edits.lastApplied());
            ASSERT_NE(edits.countOf(edits.partOf(pad, "mixer"), "sends"), 0);
            ASSERT_TRUE(session.send(edits.deleteItem(group, "owned_effect_tracks", 0))) << session.failure();
            EXPECT_TRUE(edits.lastApplied());
        }
        ASSERT_TRUE(session.stillRunsAfter(300)) << session.failure();
        switch (row.back) {
        case Back::putBack:
            ASSERT_TRUE(session.send(edits.insertWithId(group, "owned_main_tracks", track, index)));
            break;
        case Back::moved:
            ASSERT_TRUE(session.send(edits.insertWithId(otherGroup, "owned_main_tracks", track, 0)));
            break;
        case Back::deleted:
            ASSERT_TRUE(session.send(edits.insertWithIdAndDelete(group, "owned_main_tracks", track, index)));
            break;
        case Back::leftOut:
            break;
        }
        EXPECT_TRUE(edits.lastApplied());
        ASSERT_TRUE(session.stillRunsAfter(300)) << session.failure();
    }
    // The transport stopped where the drum track that owns it is back in the document (it went with
    // that track, or stays out with it).
    if (row.playing && (row.back == Back::putBack || row.back == Back::moved)) {
        ASSERT_TRUE(session.stop()) << session.failure();
    }
    ASSERT_TRUE(session.stillRunsAfter(200)) << session.failure();
    ASSERT_TRUE(session.render()) << session.failure();
    EXPECT_TRUE(session.close()) << session.failure();
}

INSTANTIATE_TEST_SUITE_P(Returns, KeptTrack,
                         ::testing::Values(KeptTrackRow{Back::putBack, true},
                                           KeptTrackRow{Back::putBack, false},
                                           KeptTrackRow{Back::moved, true}, KeptTrackRow{Back::moved, false},
                                           KeptTrackRow{Back::deleted, true},
                                           KeptTrackRow{Back::deleted, false},
                                           KeptTrackRow{Back::leftOut, true}),
                         nameOf);

} // namespace tenvol::demo::kept_track_test
