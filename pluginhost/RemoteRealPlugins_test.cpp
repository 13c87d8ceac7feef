// Real plug-ins from Debian's packages in the 64-bit host program: the same output blocks and
// parameter displays as the same plug-in in this process, and an instrument that sounds on a
// note. A missing package skips its rows.
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginInstanceState.h"
#include "pluginhost/lib/RemotePluginHostProxy.h"
#include "pluginhost/lib/testsupport/FakePluginInstance.h"
#include "pluginhost/lib/testsupport/RecordingReplies.h"

#include "base/core/DynamicLibrary.h"
#include "base/platform/ThreadControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace pluginhost {
namespace {

using base::core::SmartPtr;
using base::core::String;

constexpr std::int32_t sampleRate = 48000;
constexpr std::int32_t frames = 256;

class OneWorker final : public RemotePluginHostProxyManager
{
public:
    void onProxyDied(RemotePluginHostProxy&, const String&, bool) override { ++deaths; }
    std::int32_t currentWorkerIndex() override { return 0; }
    int deaths = 0;
};

class RemoteRealPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host's worker computes with denormals flushed; so does this side's copy.
        savedMode_ = base::platform::enterWorkerFloatingPointMode();
        // lsp's loaders unload their shared library when the process ends, before the leak check:
        // held open here, its leaks keep its name, which the suppressions list.
        static base::core::DynamicLibrary lspShared;
        if (*TENVOL_LSP_SHARED && !lspShared.isLoaded())
            lspShared.load(TENVOL_LSP_SHARED);
        // The comparisons want every block's result, however loaded the machine: a real-time
        // command waits as long as an offline one.
        RemotePluginHostLimits limits;
        limits.sliceBudget = limits.roundTrip;
        proxy_ =
            RemotePluginHostProxy::create(&manager_, String(TENVOL_PLUGIN_HOST), sampleRate, 1024, 1, limits);
    }
    void TearDown() override
    {
        proxy_ = nullptr;
        base::platform::restoreFloatingPointMode(savedMode_);
    }

    // The remote instance's creation reply (null when it failed).
    SmartPtr<CreatePluginInstanceReply> createRemote(const char* path)
    {
        auto replies = SmartPtr<testing::RecordingReplies>::fromNew(new testing::RecordingReplies);
        proxy_->createPluginInstance(String::fromUtf8(path), 0, {}, replies, nullptr);
        const auto events = replies->waitFor(1);
        EXPECT_EQ(events, std::vector<std::string>{"reply:0"});
        if (events != std::vector<std::string>{"reply:0"})
            return nullptr;
        return SmartPtr<CreatePluginInstanceReply>(
            static_cast<CreatePluginInstanceReply*>(replies->lastReply().get()));
    }

    // One block of a deterministic test signal into the context's inputs.
    static void fill(PluginAudioContext& context, int block)
    {
        for (std::int32_t c = 0; c < context.inputCount(); ++c)
            for (std::int32_t i = 0; i < frames; ++i)
                context.inputs()[c * context.channelStride() + i] =
                    1.5f * std::sin(0.01f * float(block * frames + i) * float(c + 1));
    }

    std::uint32_t savedMode_ = 0;
    OneWorker manager_;
    SmartPtr<RemotePluginHostProxy> proxy_;
};

TEST_F(RemoteRealPlugin, EffectsGiveTheSameBlocksAndDisplaysAsInProcess)
{
    for (const char* path : {TENVOL_LSP_LIMITER, TENVOL_LSP_COMP_DELAY}) {
        if (!*path || !std::filesystem::exists(path))
            continue;
        SCOPED_TRACE(path);
        SmartPtr<CreatePluginInstanceReply> reply = createRemote(path);
        ASSERT_TRUE(reply && reply->audioContext());
        PluginAudioContext& remote = *reply->audioContext();

        auto host = SmartPtr<PluginHost>::fromNew(new PluginHost(sampleRate, 1024));
        auto handler = SmartPtr<testing::RecordingHandler>::fromNew(new testing::RecordingHandler(host));
        SmartPtr<PluginInstance> local = host->createVst2Instance(1, String::fromUtf8(path), 0);
        handler->createAudioContext(*local);
        local->setHandler(handler.get());
        local->resume();

        ASSERT_EQ(std::int32_t(reply->state()->parameters.size()), local->getParameterCount());
        for (std::int32_t i = 0; i < local->getParameterCount(); ++i)
            EXPECT_EQ(reply->state()->parameters[std::size_t(i)]->display.toUtf8(),
                      ParameterInfo::fromInstance(*local, i)->display.toUtf8())
                << i;

        PluginAudioContext& inProcess = *local->audioContext();
        ASSERT_EQ(remote.outputCount(), inProcess.outputCount());
        remote.startProcessing();
        local->startProcessing();
        int differing = 0;
        for (int block = 0; block < 40; ++block) {
            fill(remote, block);
            fill(inProcess, block);
            remote.process(frames, true, true);
            local->process(frames, true, true);
            for (std::int32_t c = 0; c < remote.outputCount(); ++c)
                differing += std::memcmp(remote.outputs() + c * remote.channelStride(),
                                         inProcess.outputs() + c * inProcess.channelStride(),
                                         sizeof(float) * frames) != 0;
        }
        EXPECT_EQ(differing, 0);
        remote.stopProcessing();
        local->stopProcessing();
        local->close();
    }
    EXPECT_EQ(manager_.deaths, 0);
}

TEST_F(RemoteRealPlugin, AnInstrumentSoundsOnANote)
{
    if (!*TENVOL_AMSYNTH || !std::filesystem::exists(TENVOL_AMSYNTH))
        GTEST_SKIP() << "amsynth not installed";
    SmartPtr<CreatePluginInstanceReply> reply = createRemote(TENVOL_AMSYNTH);
    ASSERT_TRUE(reply && reply->audioContext());
    PluginAudioContext& context = *reply->audioContext();
    context.startProcessing();
    context.clearCounts();
    ASSERT_TRUE(context.appendEventIn(0, 0x90, 60, 110));
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block) {
        context.process(frames, block == 0, true);
        context.clearCounts();
        for (std::int32_t c = 0; c < context.outputCount(); ++c)
            for (std::int32_t i = 0; i < frames; ++i)
                peak = std::max(peak, std::fabs(context.outputs()[c * context.channelStride() + i]));
    }
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_GT(peak, 1e-4f);
    context.stopProcessing();
}

} // namespace
} // namespace pluginhost
