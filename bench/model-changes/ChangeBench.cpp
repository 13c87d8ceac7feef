// One inbound change: an Int32ValueChangeRequest for "high_key" of a ranged voice atom (held in a
// byte, checked against its limits, posted as int32 message 0x40000357) applied to the object, as
// the Object Manager applies a received change. With a node, the post lands in the open command
// batch; every 1,000 changes the batch is committed and applied by a node that only counts, as the
// audio thread would at the start of a slice. Without a node the hook stores and posts nothing.
// Reported: time per change.

#include "EngineTestModel.h"

#include "kavel_common_atoms/RangedMonophonicVoiceAtom.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/protocol/ClientOrServer.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/requests/Int32ValueChangeRequest.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using base::core::SmartPtr;

class CountingNode final : public kvl::mirror::EngineObjectNode
{
public:
    using EngineObjectNode::EngineObjectNode;
    void applyAttribute(std::int32_t, engine::Arguments*) override { ++messages; }
    std::int64_t messages = 0;
};

// The application's side of the one object the requests change.
struct Peer : olvest::protocol::ClientOrServer
{
    olvest::core::ModelObject* findObjectById(std::int32_t) override { return object; }
    const olvest::core::ReadOptions& getReadOptions() override { return olvest::core::defaultReadOptions(); }
    const olvest::core::WriteOptions& getWriteOptions() override
    {
        return olvest::core::defaultWriteOptions();
    }
    olvest::core::Model* getModel() override { return &model::test::engineModel(); }
    bool passesObjectsByReference(olvest::core::ModelObject*) override { return true; }

    olvest::core::ModelObject* object = nullptr;
};

void changes(benchmark::State& state, bool withNode)
{
    olvest::protocol::ProtocolModel::instance();
    model::test::engineModel();
    kvl::mirror::EngineCommandQueue queue;
    kvl::mirror::EngineContext context;
    context.attach(&queue);
    auto atom = kvl::common_atoms::RangedMonophonicVoiceAtom::newInstance();
    atom->setEngineContext(&context);
    CountingNode* node = withNode ? new CountingNode(atom.get()) : nullptr;
    if (node)
        atom->adoptEngineNodeForTesting(node);
    Peer peer;
    peer.object = atom.get();
    auto request = olvest::protocol::Int32ValueChangeRequest::create(1, 855, 60);

    std::int32_t key = 60;
    std::int64_t pending = 0;
    for (auto _ : state) {
        key = key == 60 ? 61 : 60;
        request->setValue(key);
        request->applyToObject(peer, atom.get());
        if (++pending == 1000) {
            queue.commitBatch();
            queue.drainBatches();
            pending = 0;
        }
    }
    queue.commitBatch();
    queue.drainBatches();
    state.SetItemsProcessed(state.iterations());
    if (node && node->messages != state.iterations())
        state.SkipWithError("a change did not reach the node");
    atom.reset();
    queue.commitBatch();
    queue.drainBatches();
    queue.runModelActions();
    context.detach(&queue);
}

void BM_ChangeWithNode(benchmark::State& state)
{
    changes(state, true);
}
void BM_ChangeWithoutNode(benchmark::State& state)
{
    changes(state, false);
}
BENCHMARK(BM_ChangeWithNode);
BENCHMARK(BM_ChangeWithoutNode);

} // namespace
