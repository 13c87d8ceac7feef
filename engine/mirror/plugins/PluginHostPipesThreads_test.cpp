// Plug-in devices of one shared host process run by the engine's executor on its worker pool and
// the slice's own thread, against the real host program: which pipe each processing thread uses.

#include "engine/mirror/plugins/PluginManager.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/WorkerPool.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/RemotePluginHostProxy.h"
#include "pluginhost/lib/testsupport/RecordingReplies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvl::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using pluginhost::PluginHostProxy;
using pluginhost::RemotePluginHostProxy;

struct Device final : PluginHostDevice
{
    void hostDied(PluginHostProxy*) override { ++deaths; }
    int deaths = 0;
};

// An engine that processes on a real worker pool, its threads choosing their pipes as the engine
// program's do.
class PoolEnvironment final : public PluginHostEnvironment
{
public:
    explicit PoolEnvironment(engine::WorkerPool& pool) : pool_(pool) {}
    double sampleRate() const override { return 48000; }
    bool multiCoreProcessing() const override { return true; }
    std::int32_t workerThreadCount() const override { return std::max(1, pool_.threads().workerCount()); }
    std::int32_t currentWorkerIndex() const override { return poolWorkerPipe(); }
    bool queueAction(std::unique_ptr<olvest::core::ObjectManagerAction>) override { return false; }

private:
    engine::WorkerPool& pool_;
};

// A device of the gain test plug-in (gain 1) in a run order. It meets the other device's thread
// (at most 20 s) and notes the pipe its own thread uses; then, unless the other thread has the
// same pipe, it runs slices of its own ramp and counts the outputs that are not the inputs. The
// slices are offline ones, which wait for the host's result: no slice is late on a loaded machine.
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
        while (started_.load() < 2 && std::chrono::steady_clock::now() < bound)
            std::this_thread::yield();
        met = started_.load() >= 2;
        if (!met || other->pipe.load() == pipe.load())
            return;
        const std::int32_t stride = context_.channelStride();
        for (int slice = 0; slice < 100; ++slice) {
            for (std::int32_t c = 0; c < 2; ++c)
                for (std::int32_t f = 0; f < 64; ++f)
                    context_.inputs()[c * stride + f] = slope_ * float((f + 1) * (c ? -1 : 1) * (slice + 1));
            if (context_.process(64, true, false) != 1)
                ++wrong;
            for (std::int32_t c = 0; c < 2; ++c)
                for (std::int32_t f = 0; f < 64; ++f)
                    wrong += context_.outputs()[c * stride + f] != context_.inputs()[c * stride + f];
        }
    }

    GainDevice* other = nullptr;
    std::atomic<std::int32_t> pipe{-1};
    std::thread::id thread;
    bool met = false;
    int wrong = 0;

private:
    pluginhost::PluginAudioContext& context_;
    const PluginHostEnvironment& environment_;
    const float slope_;
    std::atomic<int>& started_;
};

// Two devices of one shared host in one parallel batch, one on the slice's own thread and one on
// the worker: each thread has a pipe of its own (a host gets one more pipe than the engine has
// workers), so both are served at once, every output right.
TEST(HostPipes, TheSliceThreadAndAWorkerInOneBatchUseTwoPipesOfTheirHost)
{
    engine::WorkerPool pool;
    pool.threads().setWorkerCount(1);
    PoolEnvironment environment(pool);
    PluginManager manager(environment, nullptr, hostProgramProxies());
    manager.setHostPaths(String(), String(TENVOL_PLUGIN_HOST));
    PluginHostProxyProvider& shared = manager.providerFor(false, false, true);
    Device a, b;
    const SmartPtr<PluginHostProxy> proxy = shared.attachDevice(&a);
    ASSERT_EQ(shared.attachDevice(&b), proxy);
    auto& host = dynamic_cast<RemotePluginHostProxy&>(*proxy);
    EXPECT_EQ(host.workerCount(), 2);

    SmartPtr<pluginhost::PluginAudioContext> contexts[2];
    for (auto& context : contexts) {
        auto replies = SmartPtr<pluginhost::testing::RecordingReplies>::fromNew(
            new pluginhost::testing::RecordingReplies);
        host.createPluginInstance(String(TENVOL_TESTPLUGIN_DIR "/tvt-gain.so"), 0, {}, replies, nullptr);
        ASSERT_EQ(replies->waitFor(1), std::vector<std::string>{"reply:0"});
        context = static_cast<pluginhost::CreatePluginInstanceReply&>(*replies->lastReply()).audioContext();
        ASSERT_TRUE(context);
        context->startProcessing();
    }
    std::atomic<int> started{0};
    GainDevice first(*contexts[0], environment, 0.01f, started),
        second(*contexts[1], environment, -0.02f, started);
    first.other = &second;
    second.other = &first;
    engine::RunOrder order;
    for (GainDevice* device : {&first, &second}) {
        device->attach(nullptr);
        order.add(device);
    }
    order.finish();
    engine::ParallelComponentExecutor executor(pool, engine::ParallelComponentExecutor::Spreading::always);
    engine::BlockContext context;
    for (int batch = 0; batch < 3; ++batch) {
        SCOPED_TRACE(batch);
        started = 0;
        ASSERT_TRUE(executor.tryRun(order, context));
        ASSERT_TRUE(first.met && second.met);
        EXPECT_NE(first.thread, second.thread);
        EXPECT_TRUE(first.thread == std::this_thread::get_id() ||
                    second.thread == std::this_thread::get_id());
        EXPECT_NE(first.pipe.load(), second.pipe.load()) << "two threads of one batch on one pipe";
        EXPECT_EQ(first.wrong, 0);
        EXPECT_EQ(second.wrong, 0);
    }
    EXPECT_EQ(host.lateSlices(), 0u);
    for (auto& processing : contexts)
        processing->stopProcessing();
    EXPECT_EQ(host.ping(), nullptr);
    contexts[0] = contexts[1] = nullptr;
    shared.detachDevice(&a);
    shared.detachDevice(&b);
    EXPECT_EQ(host.hostExitStatus(), 0);
    EXPECT_EQ(a.deaths + b.deaths, 0);
    pool.threads().setWorkerCount(0);
}

} // namespace
} // namespace kvl::core
