// Plug-in devices of one shared host process run by the engine's executor on its worker pool and
// the slice's own thread, against the real host program: which pipe each processing thread uses,
// and whether every thread the engine can run slices on finds one.

#include "engine/mirror/plugins/PluginManager.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/WorkerPool.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/RemotePluginHostProxy.h"
#include "pluginhost/lib/testsupport/RecordingReplies.h"

#include "base/core/ThreadPool.h"
#include "base/core/ThreadPoolTask.h"
#include "base/core/ThreadPoolWorkerThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvl::mirror {
namespace {

using base::core::SmartPtr;
using base::core::String;
using base::core::ThreadPool;
using pluginhost::PluginHostProxy;
using pluginhost::RemotePluginHostProxy;

struct Device final : PluginHostDevice
{
    void hostDied(PluginHostProxy*, const base::core::String&) override { ++deaths; }
    int deaths = 0;
};

// An engine whose slices run on a real worker pool, its threads choosing their pipes as the engine
// program's do.
class PoolEnvironment final : public PluginHostEnvironment
{
public:
    explicit PoolEnvironment(engine::WorkerPool& pool) : pool_(pool) {}
    double sampleRate() const override { return 48000; }
    std::int32_t mostWorkerThreads() const override { return mostPoolWorkers(pool_.threads()); }
    std::int32_t currentWorkerIndex() const override { return poolWorkerPipe(pool_.threads()); }
    bool queueAction(std::unique_ptr<olvest::core::ObjectManagerAction>) override { return false; }

private:
    engine::WorkerPool& pool_;
};

// A device of the gain test plug-in (gain 1) in a run order. It meets the other devices' threads
// (at most 20 s) and notes the pipe its own thread uses; then, unless another device's thread has
// the same pipe, it runs slices of its own ramp and counts the outputs that are not the inputs and
// the slices without a pipe. The slices are offline ones, which wait for the host's result: no
// slice is late on a loaded machine.
class GainDevice final : public engine::Processable
{
public:
    GainDevice(pluginhost::PluginAudioContext& context, const PluginHostEnvironment& environment, float slope,
               std::atomic<int>& started)
        : context_(context), environment_(environment), slope_(slope), started_(started)
    {
    }
    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    void applyAttribute(std::int32_t, engine::Arguments*) override {}
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&GainDevice::process>(this);
    }

    void process(const engine::BlockContext&)
    {
        pipe = environment_.currentWorkerIndex();
        thread = std::this_thread::get_id();
        started_.fetch_add(1);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const int meeting = static_cast<int>(peers.size()) + 1;
        while (started_.load() < meeting && std::chrono::steady_clock::now() < bound)
            std::this_thread::yield();
        met = started_.load() >= meeting;
        if (!met || std::any_of(peers.begin(), peers.end(),
                                [&](const GainDevice* peer) { return peer->pipe.load() == pipe.load(); }))
            return;
        runSlices();
    }

    void runSlices()
    {
        const std::int32_t stride = context_.channelStride();
        for (int slice = 0; slice < 100; ++slice) {
            for (std::int32_t c = 0; c < 2; ++c)
                for (std::int32_t f = 0; f < 64; ++f)
                    context_.inputs()[c * stride + f] = slope_ * float((f + 1) * (c ? -1 : 1) * (slice + 1));
            const std::int32_t result = context_.process(64, true, false);
            withoutPipe += result == pluginhost::PluginAudioContext::noWorkerPipe;
            if (result != 1) {
                ++wrong;
                continue;
            }
            for (std::int32_t c = 0; c < 2; ++c)
                for (std::int32_t f = 0; f < 64; ++f)
                    wrong += context_.outputs()[c * stride + f] != context_.inputs()[c * stride + f];
        }
    }

    std::vector<const GainDevice*> peers;
    std::atomic<std::int32_t> pipe{-1};
    std::thread::id thread;
    bool met = false;
    int wrong = 0;
    int withoutPipe = 0;

private:
    pluginhost::PluginAudioContext& context_;
    const PluginHostEnvironment& environment_;
    const float slope_;
    std::atomic<int>& started_;
};

// One shared host of the 64-bit host program over the gain test plug-in, for a pool's engine: the
// host starts at the first attach, with `count` instances started.
class SharedHost
{
public:
    SharedHost(engine::WorkerPool& pool, std::size_t count)
        : environment(pool), manager(environment, nullptr, hostProgramProxies()),
          shared(manager.providerFor(false, false, true))
    {
        manager.setHostPaths(String(), String(TENVOL_PLUGIN_HOST));
        proxy = shared.attachDevice(&device);
        host = &dynamic_cast<RemotePluginHostProxy&>(*proxy);
        for (std::size_t i = 0; i < count; ++i) {
            auto replies = SmartPtr<pluginhost::testing::RecordingReplies>::fromNew(
                new pluginhost::testing::RecordingReplies);
            host->createPluginInstance(String(TENVOL_TESTPLUGIN_DIR "/tvt-gain.so"), 0, {}, replies, nullptr);
            if (replies->waitFor(1) != std::vector<std::string>{"reply:0"})
                break;
            contexts.push_back(
                static_cast<pluginhost::CreatePluginInstanceReply&>(*replies->lastReply()).audioContext());
            contexts.back()->startProcessing();
        }
    }
    // Stops the instances and lets the host go: true when it answered to the end and exited cleanly.
    bool close()
    {
        for (auto& processing : contexts)
            processing->stopProcessing();
        const bool answered = host->ping() == nullptr;
        contexts.clear();
        shared.detachDevice(&device);
        return answered && host->hostExitStatus() == 0 && device.deaths == 0;
    }

    PoolEnvironment environment;
    PluginManager manager;
    PluginHostProxyProvider& shared;
    Device device;
    SmartPtr<PluginHostProxy> proxy;
    RemotePluginHostProxy* host = nullptr;
    std::vector<SmartPtr<pluginhost::PluginAudioContext>> contexts;
};

// Devices of one host in one batch, each on a thread of its own: they meet before they run.
std::vector<std::unique_ptr<GainDevice>> devicesOf(SharedHost& host, std::atomic<int>& started)
{
    std::vector<std::unique_ptr<GainDevice>> devices;
    for (std::size_t i = 0; i < host.contexts.size(); ++i)
        devices.push_back(std::make_unique<GainDevice>(
            *host.contexts[i], host.environment, 0.01f * float(i + 1) * (i % 2 ? -1.0f : 1.0f), started));
    for (auto& device : devices)
        for (auto& peer : devices)
            if (peer != device)
                device->peers.push_back(peer.get());
    return devices;
}

engine::RunOrder orderOf(const std::vector<std::unique_ptr<GainDevice>>& devices)
{
    engine::RunOrder order;
    for (auto& device : devices) {
        device->attach(nullptr);
        order.add(device.get());
    }
    order.finish();
    return order;
}

// Two devices of one shared host in one parallel batch, one on the slice's own thread and one on
// the worker: each thread has a pipe of its own (a host gets one more pipe than the engine can
// have workers), so both are served at once, every output right.
TEST(HostPipes, TheSliceThreadAndAWorkerInOneBatchUseTwoPipesOfTheirHost)
{
    engine::WorkerPool pool;
    pool.threads().setWorkerCount(1);
    SharedHost host(pool, 2);
    ASSERT_EQ(host.contexts.size(), 2u);
    EXPECT_EQ(host.host->workerCount(), engine::Engine::deviceWorkerCount() + 1);

    std::atomic<int> started{0};
    const auto devices = devicesOf(host, started);
    const engine::RunOrder order = orderOf(devices);
    engine::ParallelComponentExecutor executor(pool, engine::ParallelComponentExecutor::Spreading::always);
    engine::BlockContext context;
    for (int batch = 0; batch < 3; ++batch) {
        SCOPED_TRACE(batch);
        started = 0;
        ASSERT_TRUE(executor.tryRun(order, context));
        const GainDevice &first = *devices[0], &second = *devices[1];
        ASSERT_TRUE(first.met && second.met);
        EXPECT_NE(first.thread, second.thread);
        EXPECT_TRUE(first.thread == std::this_thread::get_id() ||
                    second.thread == std::this_thread::get_id());
        EXPECT_NE(first.pipe.load(), second.pipe.load()) << "two threads of one batch on one pipe";
        EXPECT_EQ(first.wrong, 0);
        EXPECT_EQ(second.wrong, 0);
    }
    EXPECT_EQ(host.host->lateSlices(), 0u);
    EXPECT_TRUE(host.close());
    pool.threads().setWorkerCount(0);
}

// A host started while the engine runs its slices serially, on a pool without workers: once the
// pool has the workers a start gives it and the slices spread over them, every worker and the
// slice's own thread find a pipe of their own, and each device's slices reach the plug-in.
TEST(HostPipes, AHostStartedWhileTheEngineRanSeriallyServesEveryWorkerOnceItSpreads)
{
    engine::WorkerPool pool;
    const std::int32_t workers = engine::Engine::deviceWorkerCount();
    SharedHost host(pool, std::size_t(workers) + 1);
    ASSERT_EQ(host.contexts.size(), std::size_t(workers) + 1);
    std::atomic<int> started{0};
    const auto devices = devicesOf(host, started);
    {
        // A serial slice: the engine's own thread runs every device.
        const ThreadPool::SliceThread slice(pool.threads());
        for (auto& device : devices)
            device->runSlices();
        for (auto& device : devices)
            EXPECT_EQ(device->wrong, 0);
    }

    pool.threads().setWorkerCount(workers);
    const engine::RunOrder order = orderOf(devices);
    engine::ParallelComponentExecutor executor(pool, engine::ParallelComponentExecutor::Spreading::always);
    engine::BlockContext context;
    ASSERT_TRUE(executor.tryRun(order, context));
    std::vector<std::int32_t> pipes;
    for (auto& device : devices) {
        ASSERT_TRUE(device->met);
        pipes.push_back(device->pipe.load());
        EXPECT_EQ(device->withoutPipe, 0);
        EXPECT_EQ(device->wrong, 0);
    }
    std::sort(pipes.begin(), pipes.end());
    EXPECT_EQ(std::adjacent_find(pipes.begin(), pipes.end()), pipes.end()) << "two threads on one pipe";
    EXPECT_EQ(host.host->slicesWithoutPipe(), 0u);
    EXPECT_TRUE(host.close());
    pool.threads().setWorkerCount(0);
}

// Records the pipe each worker of a pool would use with the plug-ins of another pool's engine.
class PipeOfWorker final : public base::core::ThreadPoolTask
{
public:
    PipeOfWorker(const ThreadPool& engine, std::vector<std::int32_t>& pipes) : engine_(engine), pipes_(pipes)
    {
    }
    void run(base::core::ThreadPoolWorkerThread* worker) override
    {
        pipes_[std::size_t(worker->getIndex())] = poolWorkerPipe(engine_);
    }

private:
    const ThreadPool& engine_;
    std::vector<std::int32_t>& pipes_;
};

// The pipe of a thread is that of its place in the engine's pool: the engine's workers, the thread
// that runs a batch beside them and its slice thread have pipes of their own; the workers and the
// slice thread of another engine's pool have none, so that two engines never write on one pipe.
TEST(HostPipes, OnlyTheThreadsOfTheEnginesOwnPoolHavePipes)
{
    engine::WorkerPool ours, theirs;
    ours.threads().setWorkerCount(2);
    theirs.threads().setWorkerCount(2);
    std::vector<std::int32_t> pipes(2, -1);
    ours.threads().runOnAllWorkers(new PipeOfWorker(ours.threads(), pipes));
    EXPECT_EQ(pipes, (std::vector<std::int32_t>{0, 1}));
    theirs.threads().runOnAllWorkers(new PipeOfWorker(ours.threads(), pipes));
    EXPECT_EQ(pipes, (std::vector<std::int32_t>{noPipe, noPipe}));

    EXPECT_EQ(poolWorkerPipe(ours.threads()), 0) << "a thread of no pool";
    {
        const ThreadPool::SliceThread slice(ours.threads());
        EXPECT_EQ(poolWorkerPipe(ours.threads()), 0);
        const ThreadPool::BatchCaller caller(ours.threads());
        EXPECT_EQ(poolWorkerPipe(ours.threads()), 2);
    }
    {
        const ThreadPool::SliceThread slice(theirs.threads());
        EXPECT_EQ(poolWorkerPipe(ours.threads()), noPipe);
        const ThreadPool::BatchCaller caller(theirs.threads());
        EXPECT_EQ(poolWorkerPipe(ours.threads()), noPipe);
    }
    EXPECT_EQ(ThreadPool::currentPool(), nullptr);
    EXPECT_EQ(ThreadPool::currentWorkerIndex(), -1);

    // A pool grown past what a start gives it: its size.
    EXPECT_EQ(mostPoolWorkers(ours.threads()), std::max(engine::Engine::deviceWorkerCount(), 2));
    ours.threads().setWorkerCount(engine::Engine::deviceWorkerCount() + 1);
    EXPECT_EQ(mostPoolWorkers(ours.threads()), engine::Engine::deviceWorkerCount() + 1);
    ours.threads().setWorkerCount(0);
    theirs.threads().setWorkerCount(0);
}

} // namespace
} // namespace kvl::mirror
