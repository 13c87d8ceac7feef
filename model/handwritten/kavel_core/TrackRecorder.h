#pragma once

#include "kavel_core/TrackRecorderBase.h"
#include "kavel_core/TrackRecorderBuffer.h"

#include "base/core/SmartPtr.h"

#include <cstdint>
#include <vector>

namespace engine {
class Arguments;
}

namespace kvl::core {

// The recorder of one track: what its node reports while recording reaches the application through
// the generated operation stubs, which queue each report in the client's reduction buffer in call
// order. Starts and stops of recordings go out at once; notes, expressions, automation points, warp
// markers, clear ranges and running lengths collect in a TrackRecorderBuffer, which the client
// flushes before its changes and the recorder before each operation it sends at once. Node
// arguments become their model objects; the first of the open recordings sends
// "start_undoable_recording", the last to close "stop_undoable_recording" and drops the buffer.
// Automation of a parameter that is being deleted is not reported; a length or expression for a
// note that is not held, and an unknown recording mode, are reported on standard error and
// ignored. Model thread ("Object Manager").
class TrackRecorder : public TrackRecorderBase
{
public:
    using TrackRecorderBase::TrackRecorderBase;
    ~TrackRecorder() override;

    // The audio-thread half, fed by the track's node after each slice.
    EngineObjectNode* createEngineNode() override;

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

    // The buffer, made and registered with the document's client on first need.
    TrackRecorderBuffer& getOrCreateBuffer();
    // Detaches the buffer from its client and lets it go (what it still holds is not sent).
    void dropBuffer();

private:
    void open();
    void close();
    void dispatch(std::int32_t code, const engine::Arguments& arguments);
    // The value atom of a node argument, or null when it is being deleted (the action is dropped).
    ValueAtom* liveAtom(const engine::Arguments& arguments, std::int32_t index) const;
    void flushBuffer();

    std::int32_t openRecordings_ = 0;
    // Compared by address only, never followed; cleared when the last recording closes. Known
    // weakness: a new object made at a listed address before then goes unreported too; recordings
    // are short beside the life of a parameter, and no listener tells the recorder of the end of a
    // deletion yet.
    std::vector<const olvest::core::ModelObject*> beingDeleted_;
    base::core::SmartPtr<TrackRecorderBuffer> buffer_;
};

} // namespace kvl::core
