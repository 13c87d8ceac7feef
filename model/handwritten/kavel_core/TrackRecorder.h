#pragma once

#include "kavel_core/TrackRecorderBase.h"

#include <cstdint>
#include <vector>

namespace engine {
class Arguments;
}

namespace kvl::core {

// The recorder of one track: what its node reports while recording reaches the application through
// the generated operation stubs, which queue each report in the client's reduction buffer in call
// order ("extend_recording_clip" coalesces there per recorder until the next flush, and a clip's
// stop sends the pending extension first). The node's actions (messages::recorder) map onto the
// stubs one to one, node arguments turned into their model objects; the first of the open
// recordings sends "start_undoable_recording", the last to close "stop_undoable_recording".
// Automation of a parameter that is being deleted is not reported. The recorder's node comes with
// the recording engine; until then the recorder has none. Model thread ("Object Manager").
class TrackRecorder : public TrackRecorderBase
{
public:
    using TrackRecorderBase::TrackRecorderBase;

    // The generated setter, then the provider's node (none for no provider) to the recorder's node
    // as message 45.
    void setRecordedFileNameProvider(EngineRecordedFileNameProvider* target) override;
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;

    // The track drops `object` (or the subtree under it) during a recording: automation of a
    // parameter at or below it is reported no more while the recordings last. Objects that are not
    // engine objects, and events of timelines, are not tracked.
    void onObjectDeleted(olvest::core::ModelObject* object);
    // Whether `object` or an object above it was reported by onObjectDeleted.
    bool isBeingDeleted(const olvest::core::ModelObject* object) const;
    std::int32_t openRecordings() const noexcept { return openRecordings_; }

private:
    void open();
    void close();
    void dispatch(std::int32_t code, const engine::Arguments& arguments);
    // The value atom of a node argument, or null when it is being deleted (the action is dropped).
    ValueAtom* liveAtom(const engine::Arguments& arguments, std::int32_t index) const;
    void beginPointsOnce(std::vector<const ValueAtom*>& begun, ValueAtom* atom, bool track);

    std::int32_t openRecordings_ = 0;
    // Compared by address only, never followed; cleared when the last recording closes. Known
    // weakness: a new object made at a listed address before then goes unreported too; recordings
    // are short beside the life of a parameter, and no listener tells the recorder of the end of a
    // deletion yet.
    std::vector<const olvest::core::ModelObject*> beingDeleted_;
    std::vector<const ValueAtom*> trackPointsBegun_;
    std::vector<const ValueAtom*> clipPointsBegun_;
};

} // namespace kvl::core
