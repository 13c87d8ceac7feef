// A track recorder's recordings: names from the provider's node, the file's end reported to the
// recorder on the model thread.

#include "engine/mirror/recording/TrackRecorderSampleWriter.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/ModelActionTarget.h"
#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"
#include "engine/mirror/recording/RecordedFileNameProviderNode.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/files/WaveFixture.h"
#include "engine/core/graph/Arguments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace kvl::mirror {
namespace {

struct ReportTarget final : ModelActionTarget
{
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override
    {
        ASSERT_EQ(code, core::line::track_recorder::action::audioFileWritten);
        reports.emplace_back(arguments->int32At(0), arguments->int64At(1));
    }
    bool liesWithin(const ModelActionTarget* component) const override { return component == this; }
    std::vector<std::pair<std::int32_t, std::int64_t>> reports;
};

// The provider's first file is number 1 when its number is 0, the next one 2; the end of each file
// reaches the recorder with its frame count; a provider node keeps the name it was made with.
TEST(TrackRecorderSampleWriterThreads, FilesAreNumberedFromTheProviderAndTheirEndsReachTheRecorder)
{
    engine::testing::TempFolder temp("track-recordings");
    const auto project = std::make_shared<const std::string>((temp / "P").string());
    RecordedFileNameProviderNode provider(nullptr, "Audio", 0);
    EngineCommandQueue queue;
    ReportTarget recorder;
    engine::SampleWriter thread;
    thread.start();
    TrackRecorderSampleWriter writers[2] = {{thread, &queue, &recorder}, {thread, &queue, &recorder}};
    engine::AudioBuffer::Ptr buffer = engine::AudioBuffer::allocate(480, 1);
    buffer->stride = 1;

    for (std::int32_t i = 0; i < 2; ++i) {
        TrackRecorderSampleWriter& writer = writers[i];
        writer.start(10 + i, project, provider.baseName(), provider.takeRecordingNumber(), 48000, 1, 0);
        for (std::int32_t slice = 0; slice <= i; ++slice)
            writer.appendSamples(*buffer, 0, 480);
        writer.finish();
    }
    for (int i = 0; i < 1000 && recorder.reports.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        queue.runModelActions();
    }
    EXPECT_EQ(recorder.reports, (std::vector<std::pair<std::int32_t, std::int64_t>>{{10, 480}, {11, 960}}));
    EXPECT_TRUE(std::filesystem::exists(temp / "P" / "recordings" / "Audio-1.wav"));
    EXPECT_TRUE(std::filesystem::exists(temp / "P" / "recordings" / "Audio-2.wav"));
    EXPECT_EQ(provider.takeRecordingNumber(), 3);

    RecordedFileNameProviderNode last(nullptr, "Take", 2147483647);
    EXPECT_EQ(last.takeRecordingNumber(), -2147483647 - 1) << "the counter wraps";
    thread.stop();
    thread.join();
}

} // namespace
} // namespace kvl::mirror
