#pragma once

#include "base/core/String.h"
#include "engine/core/runtime/TpdfDither.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

namespace engine {

class Engine;
class Outport;

// The part of a render that knows the range: the render asks it after every slice how many of the
// slice's frames belong to the range. Rendering thread only.
class RenderRange
{
public:
    // Frames of the slice just processed inside the range: the whole slice, fewer in the slice
    // where the range ends, 0 after it; -1 stops the render at once (cancelled).
    virtual std::int32_t framesToRender() = 0;
    virtual void begin() = 0;
    virtual void end() = 0;
    // The share of the range behind the slice just asked about, 0 to 1; negative when the range
    // cannot tell (the render then reports no progress).
    virtual double progress() const { return -1; }
    // Whether the slice just asked about moved the range on. A range that stays put for a whole
    // slice, slice after slice, stalls the render (OfflineRender::Settings::stalledSlices).
    virtual bool advanced() const { return true; }

protected:
    ~RenderRange() = default;
};

// One file of a render: the outport it takes (an outport without a stereo buffer of at least a
// slice renders silence) and the frames by which its output lags the range.
struct RenderOutput
{
    base::core::String path;
    const Outport* outport = nullptr;
    std::int32_t latency = 0;
};

// One render of an engine's graph into stereo WAV files: the slice loop, the files, the render's
// own dither, progress, cancel and the stall rule. The loop runs on the calling thread (the model
// thread of the engine's document); nothing here is shared with another render or another engine.
//
// Offline slices (the default): the engine's state is Engine::renderingOffline meanwhile (the
// device thread writes silence) and returns to stopped (idle when it was idle) afterwards; a
// pre-roll of settleFrames, the range, each file shifted by its latency, then a tail of the same
// length. With a slice runner of the caller's (a device playing the engine into a file), the
// runner does each slice of the device block and the state stays as it is; no pre-roll or tail
// unless asked.
class OfflineRender
{
public:
    // Frames an offline render runs before its range (pre-roll) and after it (tail), at least.
    static constexpr std::int32_t defaultSettleFrames = 100000;
    // Slices in a row over which the range may stay put before the render gives up.
    static constexpr std::int32_t defaultStalledSlices = 64;
    // Progress goes out every this many slices.
    static constexpr std::int32_t progressInterval = 32;

    struct Settings
    {
        // The file's sample format code (SampleFormatCode).
        std::int32_t format = sampleFormatFloat32;
        // Dithers the integer formats; the noise starts from ditherSeed in every render.
        bool dither = false;
        std::uint32_t ditherSeed = TpdfDither::defaultSeed;
        std::int32_t settleFrames = defaultSettleFrames;
        std::int32_t stalledSlices = defaultStalledSlices;
        // When set, runs one slice of `frames` frames (the device block) in place of
        // Engine::processSliceOffline; the engine's state is left alone.
        std::function<void(std::int32_t frames)> sliceRunner;
    };

    enum class Outcome : std::int32_t {
        completed,
        // Stopped by cancel(), the cancel check or the range (framesToRender -1); the files are
        // closed as they are.
        cancelled,
        // The range stayed put for stalledSlices slices: the files are removed.
        stalled,
    };

    OfflineRender(Engine& engine, Settings settings);
    OfflineRender(const OfflineRender&) = delete;
    OfflineRender& operator=(const OfflineRender&) = delete;

    // Called with the range's progress (0 to 1) every progressInterval slices. Before run.
    void setProgress(std::function<void(double)> progress) { progress_ = std::move(progress); }
    // Asked after every slice; true cancels the render. Before run.
    void setCancelCheck(std::function<bool()> cancelled) { cancelCheck_ = std::move(cancelled); }
    // Cancels a running render at its next slice; any thread.
    void cancel() noexcept { cancelRequested_.store(true, std::memory_order_relaxed); }

    // Renders `range` into one file per output; one run per render. Needs an engine with a device
    // block (IOException "No audio interface." otherwise). A latency below 0 or above
    // Engine::maxOutputLatencyFrames fails it before any file is made or any slice runs (IOException
    // naming the latency, its file and the bounds). A file that cannot be created or written fails
    // the render: IOException "Render failed: " with the path and the reason, and every file of the
    // render is removed, so none is left looking complete.
    Outcome run(std::span<const RenderOutput> outputs, RenderRange& range);

    // Slices run so far, pre-roll and tail included.
    std::int64_t slices() const noexcept { return slices_; }

private:
    std::int32_t nextFrames(RenderRange& range, std::int32_t sliceFrames);
    void runSlice(std::int32_t frames);

    Engine& engine_;
    Settings settings_;
    TpdfDither dither_;
    std::function<void(double)> progress_;
    std::function<bool()> cancelCheck_;
    std::atomic<bool> cancelRequested_{false};
    Outcome outcome_ = Outcome::completed;
    std::int64_t slices_ = 0;
    std::int64_t rangeSlices_ = 0;
    std::int32_t stillSlices_ = 0;
};

} // namespace engine
