#include "engine/mirror/recording/TrackRecorderSampleWriter.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/recording/RecordingMessages.h"

#include "engine/core/graph/Arguments.h"

namespace kvl::core {

void TrackRecorderSampleWriter::onFileFinished(std::int32_t streamId, std::int64_t frames)
{
    if (!queue_ || !recorder_)
        return;
    auto* arguments = engine::Arguments::withInt32(streamId);
    arguments->appendInt64(frames);
    if (!queue_->postModelAction(recorder_, messages::recording::audioFileWritten, arguments))
        lost_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace kvl::core
