// A plug-in's parameter reports on their way to the application: one frame (a 60 Hz editor update)
// of 1,000 parameters, each reported through the contents' notification listener (as the host's
// reply thread does), queued as an action, run on the model thread, where the parameter's atom
// records its reducible "update_value_from_plugin" in the reduction buffer of the document's client;
// the buffer is flushed after every frame. The peer keeps the latest value per parameter in a
// std::unordered_map (insert_or_assign) and clears it after every frame. Reported: reports a second.

#include "EngineTestModel.h"
#include "PluginHostDoubles.h"

#include "kavel_core/PluginDeviceContents.h"
#include "kavel_core/PluginDeviceParameterAtom.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/plugins/PluginManager.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/protocol/ClientOrServer.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/ProtocolReductionBuffer.h"
#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostRequests.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;

constexpr std::int32_t parameters = 1000;

// The far end that the buffer's recorder needs, with no connection behind it: objects count as
// passed by reference and no lookup by id finds one.
struct Peer : olvest::protocol::ClientOrServer
{
    olvest::core::ModelObject* findObjectById(std::int32_t) override { return nullptr; }
    const olvest::core::ReadOptions& getReadOptions() override { return olvest::core::defaultReadOptions(); }
    const olvest::core::WriteOptions& getWriteOptions() override
    {
        return olvest::core::defaultWriteOptions();
    }
    olvest::core::Model* getModel() override { return &model::test::engineModel(); }
    bool passesObjectsByReference(olvest::core::ModelObject*) override { return true; }
};

// Answers nothing; keeps the listener the contents register.
class SilentHost final : public pluginhost::PluginHostProxy
{
public:
    void cancelRequestsFor(std::int32_t) override {}
    // Only the create request matters: its listener is what the benchmark later calls directly, in
    // place of a reply thread. Each request, that one included, gets a null reply.
    SmartPtr<pluginhost::PluginHostReply> sendRequest(const SmartPtr<pluginhost::PluginHostRequest>& request,
                                                      ReplyHandler) override
    {
        if (auto* create = dynamic_cast<pluginhost::CreatePluginInstanceRequest*>(request.get()))
            listener = create->listener();
        return nullptr;
    }
    // Not owned. The timed loop dereferences it unchecked, so a create request must have come
    // through before then.
    pluginhost::PluginHostNotificationListener* listener = nullptr;
};

// The finder lambda captures nothing, so it reaches the benchmark's local recorder through this
// global. It is set before the finder is installed and cleared after the finder is removed.
olvest::core::ChangeRecorder* currentRecorder = nullptr;

void BM_ParameterReportsToTheBuffer(benchmark::State& state)
{
    olvest::protocol::ProtocolModel::instance();
    model::test::engineModel();
    Peer peer;
    auto buffer = base::core::makeCounted<olvest::protocol::ProtocolReductionBuffer>();
    olvest::protocol::ReductionBufferRecorder bufferRecorder(*buffer, peer);
    currentRecorder = &bufferRecorder;
    olvest::core::ChangeRecorder::setFinder([](olvest::core::ModelObject*) { return currentRecorder; });

    model::test::QueuingPluginEnvironment environment;
    auto host = SmartPtr<SilentHost>(new SilentHost());
    // The factory ignores its arguments and hands out the one silent host. It captures host by
    // reference, so host is declared first and outlives the manager.
    kvl::mirror::PluginManager plugins(
        environment, nullptr,
        [&](kvl::mirror::RemotePluginHostProxyManager&, const String&, std::int32_t, std::int32_t,
            std::int32_t) { return SmartPtr<pluginhost::PluginHostProxy>(host); });
    kvl::mirror::EngineContext context;
    context.setPluginManager(&plugins);
    auto contents = kvl::core::PluginDeviceContents::newInstance();
    contents->setEngineContext(&context);
    contents->applyShouldRunInEngineProcess(false);
    contents->applyShouldRunInSeparateHostProcess(false);
    contents->applyIs64Bit(true);
    for (std::int32_t i = 0; i < parameters; ++i) {
        auto atom = kvl::core::PluginDeviceParameterAtom::newInstance();
        // Ids run from 2 to 1001, one per atom, while the insert position is i, the same index
        // that the reports carry.
        atom->setObjectId(i + 2);
        contents->insertParameter(atom.get(), i);
    }
    auto manager = SmartPtr<model::test::QueuedActionsManager>(new model::test::QueuedActionsManager());
    // The contents become the root before the plug-in is loaded and before the first report, since
    // reports are queued as actions and run by this manager.
    manager->setRoot(contents.get());
    contents->loadPlugin();
    // Drops whatever the set-up recorded, so the first timed frame starts with an empty buffer.
    buffer->flush();

    float value = 0;
    for (auto _ : state) {
        // Climbs by 0.001 a frame to about 0.5, then returns to 0, so each frame reports a value
        // different from the last one.
        value = value < 0.5f ? value + 0.001f : 0;
        for (std::int32_t i = 0; i < parameters; ++i) {
            pluginhost::UpdateParameterNotification report(nullptr, 1, nullptr, i, value);
            host->listener->updateParameter(report);
        }
        // Has to come before the flush: the reports reach the buffer only when their actions run,
        // so the other order would flush the previous frame's.
        manager->processPendingActions();
        benchmark::DoNotOptimize(buffer->flush().get());
    }
    state.SetItemsProcessed(state.iterations() * parameters);
    contents->disconnectFromDocument();
    plugins.shutdownProxy();
    // The recorder is a local, so the finder must be gone before this function returns; otherwise
    // later changes would reach a destroyed object.
    olvest::core::ChangeRecorder::setFinder(nullptr);
    currentRecorder = nullptr;
}

// Uses the same value ramp as the buffer benchmark. Because clear() destroys the 1,000 entries,
// each frame inserts them afresh and never overwrites one.
void BM_ParameterReportsToAMap(benchmark::State& state)
{
    std::unordered_map<std::int32_t, float> latest;
    float value = 0;
    for (auto _ : state) {
        value = value < 0.5f ? value + 0.001f : 0;
        for (std::int32_t i = 0; i < parameters; ++i)
            latest.insert_or_assign(i, value);
        benchmark::DoNotOptimize(latest.size());
        latest.clear();
    }
    state.SetItemsProcessed(state.iterations() * parameters);
}

// One iteration is a frame of 1,000 reports, so the microseconds shown per frame read as
// nanoseconds per report: 250 us a frame is 250 ns a report.
BENCHMARK(BM_ParameterReportsToTheBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParameterReportsToAMap)->Unit(benchmark::kMicrosecond);

} // namespace
