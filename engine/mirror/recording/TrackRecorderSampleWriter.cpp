#include "engine/mirror/recording/TrackRecorderSampleWriter.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"

#include "engine/core/graph/Arguments.h"

namespace kvl::mirror {

namespace {

// The writer thread may use the heap: its report is a record of its own, owned by the action (and
// deleted with it on the model thread), so that it never takes one of the audio thread's records.
struct HeapActionPost
{
    EngineCommandQueue& queue;
    template <typename... Values>
    bool postAction(ModelActionTarget* target, std::int32_t code, Values... values)
    {
        return queue.postModelAction(target, code, core::line::pack(values...));
    }
};

} // namespace

void TrackRecorderSampleWriter::onFileFinished(std::int32_t streamId, std::int64_t frames)
{
    if (!queue_ || !recorder_)
        return;
    HeapActionPost post{*queue_};
    if (!core::line::track_recorder::postAudioFileWritten(post, recorder_, streamId, frames))
        lost_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace kvl::mirror
