#pragma once

#include "engine/core/recording/SampleBackgroundWriter.h"

#include <atomic>
#include <cstdint>

namespace kvl::mirror {

class EngineCommandQueue;
class ModelActionTarget;

// A track recorder's writer of one recorded stream: when its file is closed it tells the recorder
// on the model thread (action line::track_recorder::audioFileWritten with the stream id and the
// frames on disk), which reports "finished_writing_audio_file" to the application. The recorder's
// node owns two of them (a new recording while the other still writes its tail uses the other).
// The tail count (SampleBackgroundWriter::tailCount) is the latency skip of the start, the frames
// still to write after the stop.
class TrackRecorderSampleWriter final : public engine::SampleBackgroundWriter
{
public:
    // `queue` and `recorder` outlive the writer (the recorder is deleted only after its node).
    TrackRecorderSampleWriter(engine::SampleWriter& thread, EngineCommandQueue* queue,
                              ModelActionTarget* recorder)
        : SampleBackgroundWriter(thread), queue_(queue), recorder_(recorder)
    {
    }
    // Waits for the queued jobs: the last one reports through this object.
    ~TrackRecorderSampleWriter() override { waitForQueuedJobs(); }

    // Reports the action ring refused (the file is on disk, its end not reported).
    std::int64_t lostReports() const noexcept { return lost_.load(std::memory_order_relaxed); }

private:
    void onFileFinished(std::int32_t streamId, std::int64_t frames) override;

    EngineCommandQueue* queue_;
    ModelActionTarget* recorder_;
    std::atomic<std::int64_t> lost_{0};
};

} // namespace kvl::mirror
