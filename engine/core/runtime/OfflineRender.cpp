/*
 * Renders an engine's graph into stereo files one slice at a time. A run checks its outputs, sets
 * the engine's state, opens the files, runs the pre-roll, loops over the range, runs the tail and
 * closes the files. In the loop each slice is processed first, then the range says how many of its
 * frames count, and each output writes its part shifted by its latency. The outcome and the slice
 * counters are members that a run does not reset, so an object serves one run.
 */
#include "engine/core/runtime/OfflineRender.h"

#include "base/core/Exception.h"
#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/files/WaveSampleFile.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/Engine.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace engine {

OfflineRender::OfflineRender(Engine& engine, Settings settings)
    : engine_(engine), settings_(std::move(settings)), dither_(settings_.ditherSeed)
{
}

void OfflineRender::runSlice(std::int32_t frames)
{
    if (settings_.sliceRunner)
        settings_.sliceRunner(frames);
    else
        engine_.processSliceOffline(frames);
    ++slices_;
}

// After each slice: the range's frames, then progress, cancel and the stall rule; -1 ends the loop.
std::int32_t OfflineRender::nextFrames(RenderRange& range, std::int32_t sliceFrames)
{
    // Asked first, because progress() and advanced() refer to the slice this call asks about.
    const std::int32_t frames = range.framesToRender();
    if (frames < 0) {
        outcome_ = Outcome::cancelled;
        return -1;
    }
    // The count rises only afterwards, so the first slice reports too, then the 33rd and so on. A
    // share outside 0 to 1 is not passed on.
    if (progress_ && rangeSlices_ % progressInterval == 0) {
        const double share = range.progress();
        if (share >= 0 && share <= 1)
            progress_(share);
    }
    ++rangeSlices_;
    if (cancelRequested_.load(std::memory_order_relaxed) || (cancelCheck_ && cancelCheck_())) {
        outcome_ = Outcome::cancelled;
        return -1;
    }
    // Only a slice wholly inside the range counts: the range's end and the tail stand still.
    stillSlices_ = frames == sliceFrames && !range.advanced() ? stillSlices_ + 1 : 0;
    if (stillSlices_ >= settings_.stalledSlices) {
        outcome_ = Outcome::stalled;
        return -1;
    }
    return frames;
}

OfflineRender::Outcome OfflineRender::run(std::span<const RenderOutput> outputs, RenderRange& range)
{
    const std::int32_t block = engine_.deviceBlockSize();
    if (block < 1)
        throw base::core::IOException(base::core::String("No audio interface."));
    const std::int64_t maxLatency = engine_.maxOutputLatencyFrames();
    for (const RenderOutput& output : outputs) {
        if (output.latency >= 0 && output.latency <= maxLatency)
            continue;
        const std::string text = "Render failed: the output latency " + std::to_string(output.latency) +
                                 " of " + output.path.toUtf8() + " lies outside 0 to " +
                                 std::to_string(maxLatency) + " frames";
        throw base::core::IOException(base::core::String::fromUtf8(text.c_str()));
    }

    const bool offline = !settings_.sliceRunner;
    const Engine::State before = engine_.state();
    // Restores the state on every way out, exceptions included. An engine that was idle returns to
    // idle, any other state ends as stopped.
    struct StateAfterRender
    {
        Engine& engine;
        Engine::State state;
        bool restore;
        ~StateAfterRender()
        {
            if (restore)
                engine.setState(state);
        }
    } restore{engine_, before == Engine::idle ? Engine::idle : Engine::stopped, offline};
    if (offline)
        engine_.setState(Engine::renderingOffline);

    const std::int32_t e = offline ? std::clamp(block, 1, Engine::maxOfflineSliceFrames) : block;
    std::vector<WaveSampleFile> files(outputs.size());
    std::vector<float> scratch(std::size_t(2 * e));
    std::vector<bool> finished(outputs.size(), false);
    try {
        for (std::size_t j = 0; j < outputs.size(); ++j) {
            files[j].setFormat(
                {0, SampleFormat(settings_.format), 2, std::int32_t(engine_.blockContext().sampleRate)});
            files[j].open(outputs[j].path, 0, WaveSampleFile::write);
        }
        static constexpr std::int32_t stereoMap[2] = {0, 1};
        const bool dither = settings_.dither && settings_.format != sampleFormatFloat32;

        // Whole slices only, so the length rounds up: 100000 frames in slices of 512 take 196
        // slices. Cancel requests are not looked at here; the first nextFrames call sees them.
        for (std::int32_t settled = 0; settled < settings_.settleFrames; settled += e)
            runSlice(e);

        range.begin();
        std::int64_t written = 0;
        std::int64_t processed = 0;
        // One slice must run before the first nextFrames, which judges a slice already processed.
        runSlice(e);
        std::int32_t g = nextFrames(range, e);
        while (g != -1) {
            bool allFinished = true;
            for (std::size_t j = 0; j < outputs.size(); ++j) {
                const AudioBuffer* buffer = resolvedAudioBuffer(outputs[j].outport);
                if (buffer && buffer->channels == 2 && buffer->frames >= e)
                    AudiobufferOperations::copyToInterleaved(buffer, scratch.data(), std::uint32_t(e), 2,
                                                             stereoMap);
                else
                    std::fill(scratch.begin(), scratch.end(), 0.0f);
                // One generator for every file, in file order: the noise of a render depends only on
                // its seed and its files.
                if (dither)
                    dither_.apply(scratch.data(), settings_.format, 2 * e);
                const std::int64_t latency = outputs[j].latency;
                // Range frame r comes out at frame r + latency of the processed stream. With e =
                // 512, latency 100 and a range of 1024, the slices write 412, 512 and 100 frames,
                // 1024 in all; in the third g is 0 and end is 100.
                const std::int64_t first = std::max<std::int64_t>(latency - processed, 0);
                const std::int64_t end = std::min<std::int64_t>(written + g + latency - processed, e);
                if (first < end && !files[j].writeInterleaved(scratch.data() + 2 * first, end - first))
                    throw base::core::IOException(files[j].riffFile().failureText());
                // Nothing of the range is left for this file. The loop outlasts the range until
                // this holds for every file, so delayed outputs get their last frames.
                if (end < 1)
                    finished[j] = true;
                allFinished = allFinished && finished[j];
            }
            // After the range ends g is 0 while processed still grows by e, which is what brings
            // end below 1.
            written += g;
            processed += e;
            // With no outputs allFinished stays true, and the loop ends after its first slice.
            if (allFinished)
                break;
            runSlice(e);
            g = nextFrames(range, e);
        }
        range.end();

        // The tail runs after a cancel or a stall as well.
        for (std::int32_t settled = 0; settled < settings_.settleFrames; settled += e)
            runSlice(e);
        if (outcome_ == Outcome::stalled)
            files.clear(); // a file not closed is removed: a stalled render is not complete
        for (auto& file : files)
            file.close();
    } catch (const base::core::Exception& e) {
        // The files are declared outside the try block so that they can be dropped here unclosed,
        // which removes them.
        files.clear();
        throw base::core::IOException(
            base::core::String::fromUtf8(("Render failed: " + e.getMessage().toUtf8()).c_str()));
    }
    return outcome_;
}

} // namespace engine
