#pragma once

#include "base/core/Semaphore.h"
#include "base/core/String.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ProcessFunction.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/core/runtime/OfflineRender.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace engine {

class EngineNode;
class ParallelComponentExecutor;
class IoDevice;
class TransportSync;
class Outport;

// Drives the processing graph. The device calls process once per device block; the engine cuts the
// block into equal slices and for each one sets the floating-point mode, lets the root drain the
// model's commands (EngineNode::beginBlock), advances the slice timing, fills the block context and
// calls the root's process function. It owns the device and the root node, the stop handshake with
// the model thread, and the state an offline render (OfflineRender) runs in.
//
// Threads: process and processSlice run on the device's thread; start, startDevice, stopProcessing,
// renderOffline and the watchdog run on the model thread ("Object Manager"). The state is the only
// field both sides write; the stop handshake is the only wait between them.
class Engine
{
public:
    enum State : std::int32_t {
        idle = 0,
        running = 1,
        stopRequested = 2,
        stopped = 3,
        renderingOffline = 4,
    };

    // Frames an offline render runs before its range (pre-roll) and after it (tail), at least.
    static constexpr std::int32_t renderSettleFrames = OfflineRender::defaultSettleFrames;
    static constexpr std::int32_t maxOfflineSliceFrames = 1024;
    // The largest output latency a render takes, in seconds of the engine's rate: a file's shift
    // is also the length of the tail the model thread renders before the file is done.
    static constexpr std::int32_t maxOutputLatencySeconds = 60;

    // The clocks the engine reads: wall-clock milliseconds (slice times, the watchdog) and the
    // monotonic microseconds of the slice start. Tests put fake ones in.
    struct Clock
    {
        std::int64_t (*millis)() noexcept;
        std::uint64_t (*micros)() noexcept;
    };

    // Builds the process-wide tables (once per process). Engines share nothing else: several may
    // run in one process, each with its own device, root, executor and services. The services
    // (meter memory, settings, worker pool, file ids) are the program's, which outlive the engine; without
    // them the engine makes its own.
    explicit Engine(EngineServices* services = nullptr);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Stops and closes the device, gives up its share of the services' worker pool (the last
    // engine to use it stops its workers), and deletes the device and the root.
    virtual ~Engine();

    // The workers a start gives the services' pool: one fewer than processors, at least one.
    static std::int32_t deviceWorkerCount() noexcept;

    // Attaches the device (attachAudioDevice), and sets the services' worker pool for a device:
    // real-time priority, one worker per processor; the slices carry the engine's parallel executor
    // (BlockContext::executor) when multi-core processing is on.
    virtual void start();
    // The same with a fresh dummy device (44100 Hz, blocks of 256 frames) in place of any device,
    // and workers at normal priority.
    virtual void startWithoutDevice();
    // Frames per slice for a device block; throws IOException when no slice fits.
    virtual std::int32_t sliceSize(std::int32_t deviceFrames) = 0;
    // The transport's beat position.
    virtual double transportPosition() = 0;
    virtual void reportOverload() = 0;
    // Writes the slice start time into the context; device thread.
    virtual void sliceTiming();

    double dspLoad() const noexcept { return dspLoad_.load(std::memory_order_relaxed); }
    void setDspLoad(double load) noexcept { dspLoad_.store(load, std::memory_order_relaxed); }

    // Opens the device and takes sample rate, block size and output latency from it.
    // IOException "No audio interface." without a device.
    void attachAudioDevice();
    // Replaces the device (the previous one is stopped, closed and deleted). Model thread, while no
    // device runs the engine.
    void setDevice(std::unique_ptr<IoDevice> device);
    IoDevice* device() const noexcept { return device_.get(); }
    // Installs the root (taking ownership; a different previous root is deleted) and caches its
    // process function. Model thread, while no device runs the engine.
    void setRoot(EngineNode* node);
    EngineNode* root() const noexcept { return root_.get(); }
    // The transport a device with its own transport drives (none: the device has nothing to
    // follow). Set on the model thread before the transport is deleted or replaced; read on the
    // device's real-time thread.
    void setTransportSync(TransportSync* transport) noexcept
    {
        transportSync_.store(transport, std::memory_order_release);
    }
    TransportSync* transportSync() const noexcept { return transportSync_.load(std::memory_order_acquire); }
    // The device is gone for good (its server shut it down): no slice will drain what the model
    // thread posts from now on. Model thread; nothing by default.
    virtual void deviceLost() {}
    // Starts the device; from then on it calls process. A device that throws has its message
    // printed as one line on standard output and leaves the state as it was.
    void startDevice();
    // Stops the device and leaves the engine idle; nothing when no device is open. Model thread.
    void stopDevice();
    // Stops the device, closes it if open and deletes it: the engine has no device afterwards.
    // Model thread.
    void releaseDevice();

    // The device callback: the block in slices, then one release of the block wake semaphore. On
    // a device with real-time cycles whose slices ran on the workers, the workers are then told when
    // the next cycle is due (ThreadPool::expectBatchAt, waking cycleLeadNanos before it at most).
    void process(std::int32_t deviceFrames);
    // One slice of the device block (device thread).
    void processSlice(std::int32_t frames, std::int32_t offset) noexcept;
    // One slice of an offline render: as processSlice while running, without the model's commands,
    // the offset and the semaphores.
    void processSliceOffline(std::int32_t frames) noexcept;

    // The stop handshake (model thread): asks the device thread to stop processing the graph and
    // waits, at most timeoutMillis, until it has finished its current slice. True once the engine
    // is stopped (state 3), also when it was already. Returns at once with false when the engine is
    // not running; after the time-out the request is taken back (the engine keeps running) and the
    // answer is false.
    bool stopProcessing(std::uint32_t timeoutMillis);
    // After a stop: the device thread processes the graph again (state 3 to 1).
    void resumeProcessing() noexcept;

    // Renders the graph offline into one stereo WAV file per outport: an OfflineRender with the
    // format, the dither (from its default seed) and the default pre-roll, tail and stall rule; see
    // OfflineRender::run for the files, the state and the failures. Model thread, while the device
    // does not process the graph (idle, or stopped through stopProcessing).
    void renderOffline(std::span<const base::core::String> paths, std::span<const Outport* const> outports,
                       std::span<const std::int32_t> latencies, RenderRange& range, std::int32_t format,
                       bool dither);

    // The bound of an output latency: maxOutputLatencySeconds at the engine's rate, in frames.
    std::int64_t maxOutputLatencyFrames() const noexcept;
    // After a render: one more offline slice of min(device block, 1024) frames in the offline state
    // (the graph lets go of what the render's last slice left), then the stopped state (idle again
    // when the engine was idle). Model thread, while no device runs the graph.
    void runFinalOfflineSlice();
    // Around a render queue (model thread): the worker pool goes to the normal priority level while
    // the model thread renders, and back to the level the engine's start gave it afterwards.
    void lowerWorkersForRenderQueue();
    void restoreWorkersAfterRenderQueue();

    State state() const noexcept { return state_.load(std::memory_order_acquire); }
    EngineServices& services() noexcept { return *services_; }
    const EngineServices& services() const noexcept { return *services_; }
    BlockContext& blockContext() noexcept { return context_; }
    const BlockContext& blockContext() const noexcept { return context_; }
    std::int32_t deviceBlockSize() const noexcept { return deviceBlockSize_; }
    std::int32_t sliceFrames() const noexcept { return sliceFrames_; }
    bool multiCoreProcessing() const noexcept { return multiCore_; }
    // Takes effect at the next start.
    void setMultiCoreProcessing(bool on) noexcept { multiCore_ = on; }
    void setClock(const Clock& clock) noexcept { clock_ = clock; }
    const Clock& clock() const noexcept { return clock_; }

    // Set by startDevice, cleared when the device stops or is found dead.
    bool isRunningFlagSet() const noexcept { return runningFlag_.load(std::memory_order_acquire); }
    // Semaphores that this engine wakes: each slice wakes the two slice semaphores (the MIDI
    // service's), each device block the block semaphore (the media queue's). Null entries are
    // skipped. Set before the device starts; they must outlive the engine.
    void setWakeSemaphores(base::core::Semaphore* sliceA, base::core::Semaphore* sliceB,
                           base::core::Semaphore* block) noexcept;

protected:
    friend class OfflineRender;

    void setRunningFlag(bool running) noexcept { runningFlag_.store(running, std::memory_order_release); }
    void setState(State state) noexcept { state_.store(state, std::memory_order_release); }

    // Wall clock (ms) at the start of the latest slice, and when the watchdog began to doubt the
    // device (0 = not).
    std::atomic<std::int64_t> lastSliceTime_{0};
    std::atomic<std::int64_t> confirmationTime_{0};

private:
    void configureWorkers(std::int32_t priorityLevel);
    // After a device cycle that began at cycleStart (steady-clock nanoseconds).
    void expectNextCycle(std::int64_t cycleStart, std::int32_t deviceFrames) noexcept;
    void setPoolPriority(std::int32_t priorityLevel);
    void releaseSliceSemaphores() noexcept;

    // Made here only when the engine was given none.
    std::unique_ptr<EngineServices> ownServices_;
    EngineServices* services_;
    BlockContext context_;
    // The context at each higher rate, made from context_ every slice (BlockContext::atRateShift).
    BlockContext rateContexts_[BlockContext::maxRateShift];
    std::unique_ptr<EngineNode> root_;
    ProcessFunction rootFunction_;
    std::atomic<State> state_{idle};
    std::int32_t deviceBlockSize_ = 0;
    std::int32_t sliceFrames_ = 0;
    std::unique_ptr<IoDevice> device_;
    std::atomic<TransportSync*> transportSync_{nullptr};
    std::atomic<double> dspLoad_{0};
    bool multiCore_ = true;
    // The running device's cycles come in real time (IoDevice::cyclesInRealTime); set while it is
    // stopped.
    bool realTimeCycles_ = false;
    std::unique_ptr<ParallelComponentExecutor> executor_;
    bool usesWorkerPool_ = false;
    // The pool's level as this engine's start set it (the level a render queue returns to).
    std::int32_t workerPriority_ = 3;
    std::atomic<bool> runningFlag_{false};
    std::atomic<base::core::Semaphore*> sliceWakeA_{nullptr};
    std::atomic<base::core::Semaphore*> sliceWakeB_{nullptr};
    std::atomic<base::core::Semaphore*> blockWake_{nullptr};
    base::core::Semaphore stopSemaphore_;
    Clock clock_;
};

} // namespace engine
