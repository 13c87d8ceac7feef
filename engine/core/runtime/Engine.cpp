/*
 * Drives the audio graph from a device's cycles or from offline calls. process() cuts a device
 * block into slices, and processSlice() runs the root's process function on each, passing the
 * shared context_ that carries rate, timing and sample position. A control thread pauses this
 * through the atomic state_ and stopSemaphore_, which the device thread answers at a slice's end.
 * The worker pool belongs to the services and is changed only between take() and release(). A
 * device must be set and attached before startDevice(), which uses it unchecked.
 */
#include "engine/core/runtime/Engine.h"

#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/Thread.h"
#include "base/core/ThreadPool.h"
#include "base/core/UpdateThreadPriorityTask.h"
#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/dsp/EngineConstants.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/graph/EngineNode.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/SliceFloatMode.h"
#include "engine/core/runtime/SliceScope.h"
#include "engine/core/runtime/devices/DummyAudioIoDevice.h"
#include "signal/dispatch/FloatMode.h"
#include "signal/dispatch/InstructionSet.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace engine {

namespace {

// Priority levels of the worker pool: real-time while a device runs the engine, normal otherwise.
constexpr std::int32_t deviceWorkerPriority = 0;
constexpr std::int32_t normalWorkerPriority = 3;

// How long before a device's next cycle its workers wake at most: more than waking a sleeping
// thread takes on a loaded virtual machine (54 to 249 microseconds measured), at most a quarter of
// the period, which bounds what the workers' look costs a cycle.
constexpr std::int64_t cycleLeadNanos = 300000;

std::int64_t wallClockMillis() noexcept
{
    return base::core::currentTimeMillis();
}

std::uint64_t monotonicMicros() noexcept
{
    return base::core::currentTimeMicros();
}

void release(const std::atomic<base::core::Semaphore*>& semaphore) noexcept
{
    // The acquire load pairs with the release store in setWakeSemaphores(). A null pointer means
    // there is nobody to wake.
    if (base::core::Semaphore* s = semaphore.load(std::memory_order_acquire))
        s->release();
}

} // namespace

// Without services from the caller the engine creates and owns its own. services_ is set from
// ownServices_, so ownServices_ has to be initialised first.
Engine::Engine(EngineServices* services)
    : ownServices_(services ? nullptr : std::make_unique<EngineServices>()),
      services_(services ? services : ownServices_.get()), clock_{&wallClockMillis, &monotonicMicros}
{
    static std::once_flag processSetUp;
    // Runs once per process however many engines are built. An engine constructed at the same time
    // on another thread waits here until the tables are complete.
    std::call_once(processSetUp, [] {
        simd::detectInstructionSet();
        buildInterpolationTables();
        constants::pitchRatios();
        silentStereoOutport();
    });
}

Engine::~Engine()
{
    // The device goes first, so that its cycles have ended before this engine gives up its share
    // of the worker pool.
    stopDevice();
    if (device_ && device_->isOpen())
        device_->close();
    if (usesWorkerPool_) {
        WorkerPool& pool = services_->workerPool();
        pool.take();
        if (pool.removeUser())
            pool.threads().setWorkerCount(0);
        pool.release();
    }
}

void Engine::setWakeSemaphores(base::core::Semaphore* sliceA, base::core::Semaphore* sliceB,
                               base::core::Semaphore* block) noexcept
{
    // The pointers are borrowed and swapped without waiting for a slice in progress, so the device
    // thread may still release an old semaphore just after this returns. Callers must keep the old
    // ones alive until then.
    sliceWakeA_.store(sliceA, std::memory_order_release);
    sliceWakeB_.store(sliceB, std::memory_order_release);
    blockWake_.store(block, std::memory_order_release);
}

std::int32_t Engine::deviceWorkerCount() noexcept
{
    // One worker fewer than processors: the slice thread works on the run order too while it waits
    // for the workers (ThreadPool::workUntilBatchFinished), so with one worker per processor one
    // thread more than processors would compete for them, and a worker preempted in the middle of
    // a chain holds up the slice. At least one, so that the executor has a pool to run on.
    return std::max(base::core::processorCount() - 1, 1);
}

void Engine::configureWorkers(std::int32_t priorityLevel)
{
    // The pool is the services': no other executor on it may run a batch while it changes.
    workerPriority_ = priorityLevel;
    WorkerPool& pool = services_->workerPool();
    pool.take();
    pool.threads().setPriorityLevel(priorityLevel);
    // Run on the existing workers so that they take up the new level too, not just threads made
    // later.
    pool.threads().runOnAllWorkers(new base::core::UpdateThreadPriorityTask);
    pool.threads().setWorkerCount(deviceWorkerCount());
    // configureWorkers() can run more than once, but the engine counts as one user, matching the
    // single removeUser() in the destructor.
    if (!usesWorkerPool_) {
        usesWorkerPool_ = true;
        pool.addUser();
    }
    pool.release();
    if (multiCore_ && !executor_)
        executor_ = std::make_unique<ParallelComponentExecutor>(pool);
    // A null executor makes slices run serially. The executor object itself is kept, so turning
    // multi-core on again needs no new one.
    context_.executor = multiCore_ ? executor_.get() : nullptr;
}

// Leaves workerPriority_ as it is, which lets restoreWorkersAfterRenderQueue() return to the level
// last configured. An engine that has not joined the pool changes nothing.
void Engine::setPoolPriority(std::int32_t priorityLevel)
{
    if (!usesWorkerPool_)
        return;
    WorkerPool& pool = services_->workerPool();
    pool.take();
    pool.threads().setPriorityLevel(priorityLevel);
    pool.threads().runOnAllWorkers(new base::core::UpdateThreadPriorityTask);
    pool.release();
}

void Engine::lowerWorkersForRenderQueue()
{
    setPoolPriority(normalWorkerPriority);
}

void Engine::restoreWorkersAfterRenderQueue()
{
    setPoolPriority(workerPriority_);
}

void Engine::start()
{
    // Attached first: if there is no device this throws before the worker pool is touched.
    attachAudioDevice();
    configureWorkers(deviceWorkerPriority);
}

void Engine::startWithoutDevice()
{
    setDevice(std::make_unique<DummyAudioIoDevice>(*this));
    attachAudioDevice();
    configureWorkers(normalWorkerPriority);
}

void Engine::sliceTiming()
{
    context_.timeNanos = std::int64_t(clock_.micros() * 1000);
}

void Engine::attachAudioDevice()
{
    if (!device_)
        throw base::core::IOException(base::core::String("No audio interface."));
    device_->open();
    // Read after open(), and copied into the context so that slices need not ask the device.
    context_.sampleRate = device_->sampleRate();
    context_.rateReciprocal = 1.0 / context_.sampleRate;
    deviceBlockSize_ = device_->blockSize();
    context_.outputLatency = device_->outputLatency();
}

void Engine::setDevice(std::unique_ptr<IoDevice> device)
{
    // The old device is stopped and closed before it is replaced. The new one is not opened here;
    // attachAudioDevice() does that.
    if (device_) {
        device_->stop();
        if (device_->isOpen())
            device_->close();
    }
    device_ = std::move(device);
}

void Engine::setRoot(EngineNode* node)
{
    // Setting the same node again skips the reset but still refreshes its process function, which
    // is how a change in its disabled state takes effect. With a null or disabled node the slices
    // call a default ProcessFunction.
    if (root_.get() != node)
        root_.reset(node);
    if (!node) {
        rootFunction_ = {};
        return;
    }
    node->refreshProcessFunction(nullptr);
    rootFunction_ = node->isDisabled() ? ProcessFunction{} : node->getProcessFunction();
}

void Engine::startDevice()
{
    setRunningFlag(true);
    const std::int64_t now = clock_.millis();
    lastSliceTime_.store(now, std::memory_order_relaxed);
    confirmationTime_.store(0, std::memory_order_relaxed);
    realTimeCycles_ = device_->cyclesInRealTime();
    try {
        device_->start(now);
        // Reached only when start() returns normally. Slices that arrive earlier find the previous
        // state and act on that.
        setState(running);
    } catch (const base::core::Exception& e) {
        base::core::standardOutput->writeLine(e.getMessage());
    }
}

void Engine::stopDevice()
{
    if (device_)
        device_->stop();
    setState(idle);
    setRunningFlag(false);
    if (realTimeCycles_) {
        realTimeCycles_ = false;
        // Withdraws the batch time announced by the last cycle, so that workers do not prepare for
        // a cycle that will not come.
        services_->workerPool().threads().expectBatchAt(0, 0);
    }
}

void Engine::releaseDevice()
{
    stopDevice();
    if (device_ && device_->isOpen())
        device_->close();
    device_.reset();
}

void Engine::process(std::int32_t deviceFrames)
{
    const std::int32_t slice = sliceSize(deviceFrames);
    SliceScope scope;
    // Taken before the slices run, so the next cycle's expected time does not shift with the time
    // this one spends processing.
    const std::int64_t cycleStart = realTimeCycles_ ? base::core::steadyNanos() : 0;
    // If the slice size is 128, a block of 300 frames gives slices of 128, 128 and 44 frames at
    // offsets 0, 128 and 256. The size must be positive or the loop would not end.
    for (std::int32_t done = 0; done < deviceFrames; done += slice)
        processSlice(std::min(slice, deviceFrames - done), done);
    if (realTimeCycles_)
        expectNextCycle(cycleStart, deviceFrames);
    release(blockWake_);
}

void Engine::expectNextCycle(std::int64_t cycleStart, std::int32_t deviceFrames) noexcept
{
    base::core::ThreadPool& threads = services_->workerPool().threads();
    // Only while the executor spreads the slices: workers of a slice that runs serially would
    // wake for nothing.
    if (!context_.executor || !executor_->lastRanInParallel() || context_.sampleRate <= 0) {
        threads.expectBatchAt(0, 0);
        return;
    }
    // 480 frames at 48000 Hz make a period of 10000000 ns, and the lead is the full 300000 ns. 32
    // frames make 666666 ns, where a quarter, 166666 ns, is the smaller and is used.
    const auto period = std::int64_t(1e9 * double(deviceFrames) / context_.sampleRate);
    threads.expectBatchAt(cycleStart + period, std::min(cycleLeadNanos, period / 4));
}

void Engine::releaseSliceSemaphores() noexcept
{
    release(sliceWakeA_);
    release(sliceWakeB_);
}

void Engine::processSlice(std::int32_t frames, std::int32_t offset) noexcept
{
    BlockPools::Binding pools(&services_->blockPools());
    const base::core::ThreadPool::SliceThread sliceThread(services_->workerPool().threads());
    sliceFrames_ = frames;
    lastSliceTime_.store(clock_.millis(), std::memory_order_relaxed);
    confirmationTime_.store(0, std::memory_order_relaxed);
    // Read once, so a state change during the slice does not switch branches halfway. While a stop
    // is requested, or the engine is stopped or idle, neither branch runs.
    const State current = state();
    if (current == running) {
        SliceFloatMode mode;
        if (root_)
            root_->beginBlock();
        sliceTiming();
        context_.frames = frames;
        context_.framesReciprocal = 1.0f / float(frames);
        context_.offset = offset;
        context_.makeRateContexts(rateContexts_, BlockContext::maxRateShift);
        rootFunction_(context_);
        // Advances only for frames really processed, so the sample position stands still while
        // processing is stopped.
        context_.sampleCounter += frames;
    } else if (current == renderingOffline && device_) {
        // The device still wants output: silence on every channel pair (a last odd channel alone).
        const AudioBuffer* silence = silentStereoOutport().buffer();
        const std::int32_t channels = device_->outputChannelCount();
        // With 5 channels the pairs start at 0, 2 and 4, and the last call passes a count of 1, so
        // channel 5 is not used.
        for (std::int32_t i = 0; i < channels; i += 2) {
            const std::int32_t pair[2] = {i, i + 1};
            device_->writeOutputs(silence, pair, std::min(2, channels - i), frames, offset);
        }
    }
    // Answered after the processing above, so whoever waits in stopProcessing() knows this slice
    // is done with the graph. The exchange fails if the request was taken back meanwhile, and then
    // nothing is released.
    State expected = stopRequested;
    if (state_.compare_exchange_strong(expected, stopped, std::memory_order_acq_rel))
        stopSemaphore_.release();
    releaseSliceSemaphores();
}

// Shares context_ and rateContexts_ with processSlice(), so the device thread must not be
// processing at the same time. It neither answers stop requests nor wakes the slice semaphores.
void Engine::processSliceOffline(std::int32_t frames) noexcept
{
    SliceScope scope;
    BlockPools::Binding pools(&services_->blockPools());
    const base::core::ThreadPool::SliceThread sliceThread(services_->workerPool().threads());
    SliceFloatMode mode;
    sliceTiming();
    context_.frames = frames;
    context_.framesReciprocal = 1.0f / float(frames);
    context_.makeRateContexts(rateContexts_, BlockContext::maxRateShift);
    rootFunction_(context_);
    context_.sampleCounter += frames;
}

bool Engine::stopProcessing(std::uint32_t timeoutMillis)
{
    State expected = running;
    // A failed exchange puts the actual state into expected: an engine already stopped counts as
    // success, while an idle one returns false.
    if (!state_.compare_exchange_strong(expected, stopRequested, std::memory_order_acq_rel))
        return expected == stopped;
    if (stopSemaphore_.tryAcquire(timeoutMillis))
        return true;
    // No slice came in time: take the request back, unless the device thread answered meanwhile.
    expected = stopRequested;
    if (state_.compare_exchange_strong(expected, running, std::memory_order_acq_rel))
        return false;
    // Uses up the permit that arrived late. Left in place, it would make the next stopProcessing()
    // return true before any slice had answered.
    stopSemaphore_.acquire(); // released right after the device thread's change of state
    return true;
}

// Acts only on a stopped engine; an idle one stays idle.
void Engine::resumeProcessing() noexcept
{
    State expected = stopped;
    state_.compare_exchange_strong(expected, running, std::memory_order_acq_rel);
}

std::int64_t Engine::maxOutputLatencyFrames() const noexcept
{
    return std::int64_t(maxOutputLatencySeconds) * std::int64_t(context_.sampleRate);
}

void Engine::runFinalOfflineSlice()
{
    if (deviceBlockSize_ < 1)
        return;
    const State before = state();
    // From here on, device slices send silence instead of running the graph.
    setState(renderingOffline);
    processSliceOffline(std::min(deviceBlockSize_, maxOfflineSliceFrames));
    // Ends idle only if it began idle. From any other state it ends stopped, and
    // resumeProcessing() is needed to go on.
    setState(before == idle ? idle : stopped);
}

void Engine::renderOffline(std::span<const base::core::String> paths,
                           std::span<const Outport* const> outports, std::span<const std::int32_t> latencies,
                           RenderRange& range, std::int32_t format, bool dither)
{
    // The three lists are matched by index and cut to the shortest: 3 paths, 2 outports and 3
    // latencies give 2 outputs. The outports are passed on as plain pointers, so they must stay
    // alive until run() returns.
    const std::size_t count = std::min({paths.size(), outports.size(), latencies.size()});
    std::vector<RenderOutput> outputs;
    outputs.reserve(count);
    for (std::size_t j = 0; j < count; ++j)
        outputs.push_back({paths[j], outports[j], latencies[j]});
    OfflineRender::Settings settings;
    settings.format = format;
    settings.dither = dither;
    OfflineRender render(*this, std::move(settings));
    render.run(outputs, range);
}

} // namespace engine
