// The object protocol's two hot paths. Inbound: applying 100,000 received int32 value changes to a
// tree of 1,000 nodes of the framework's test module (id lookup in the object manager, member
// lookup in the class, store through the owner's apply operation), against a flat
// std::unordered_map from (object id, member id) to the field. Outbound: recording one change of
// each of 10,000 distinct attributes into the change reduction buffer and flushing it, against the
// same tables searched linearly from the start.
#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/Int32ValueChangeRequest.h"

#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/ProtocolReductionBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

using base::core::SmartPtr;
using olvest::core::test::Node;

namespace {

constexpr std::int32_t nodeCount = 1000;
constexpr std::int32_t changeCount = 100000;
constexpr std::int32_t flushedKeys = 10000;
// The member id under which the requests address a node's count. The flat map and the linear
// search put the same id into the low half of their keys.
constexpr std::int32_t countId = 20;

// A root holding nodeCount nodes with ids 2 upwards, managed like the client's document.
struct Tree : olvest::protocol::ClientOrServer
{
    Tree()
    {
        // Called for its effect alone, before any request is created or applied.
        olvest::protocol::ProtocolModel::instance();
        root = test.newNode();
        root->setObjectId(1);
        for (std::int32_t i = 0; i < nodeCount; ++i) {
            SmartPtr<Node> node = test.newNode();
            // Id 1 is the root's, so the nodes take 2 to 1001, the range the change generators
            // below draw from.
            node->setObjectId(i + 2);
            root->insertItem(node.get(), i);
            nodes.push_back(node.get());
        }
        // Comes last, so the manager receives a tree whose nodes are all linked and already carry
        // their ids.
        manager->setRootOnThread(root.get(), &thread);
    }

    olvest::core::ModelObject* findObjectById(std::int32_t objectId) override
    {
        return manager->findObjectById(objectId);
    }
    const olvest::core::ReadOptions& getReadOptions() override { return olvest::core::defaultReadOptions(); }
    const olvest::core::WriteOptions& getWriteOptions() override
    {
        return olvest::core::defaultWriteOptions();
    }
    olvest::core::Model* getModel() override { return test.model.get(); }
    bool passesObjectsByReference(olvest::core::ModelObject*) override { return true; }

    olvest::core::test::TestModel test;
    SmartPtr<Node> root;
    // Plain pointers: the tree under root keeps the nodes alive, so they are valid as long as the
    // root holds them.
    std::vector<Node*> nodes;
    // Declared before the manager, which is given its address; members are destroyed in reverse,
    // so the manager's reference is dropped while the thread still exists.
    olvest::core::EventDrivenThread thread{"Object Manager", 1};
    SmartPtr<olvest::core::DefaultObjectManager> manager{new olvest::core::DefaultObjectManager()};
};

void BM_ApplyInboundChanges_Ours(benchmark::State& state)
{
    Tree tree;
    std::vector<SmartPtr<olvest::protocol::Int32ValueChangeRequest>> requests;
    // 7919 shares no factor with 1000, so every 1000 consecutive changes reach each node once in
    // scattered order: i = 1 gives id 921, i = 2 gives id 840. The values a node receives in a
    // pass all differ, and the last differs from the first of the next pass, so repeated passes
    // keep changing the field. The largest product, 99,999 * 7919, still fits an int32.
    for (std::int32_t i = 0; i < changeCount; ++i)
        requests.push_back(
            olvest::protocol::Int32ValueChangeRequest::create((i * 7919) % nodeCount + 2, countId, i));
    for (auto _ : state) {
        // Each pass is one bracketed batch, so the cost of opening and closing it is spread over
        // 100,000 changes.
        tree.manager->beginChanges();
        for (const auto& request : requests)
            request->apply(tree);
        tree.manager->endChanges();
    }
    state.SetItemsProcessed(state.iterations() * changeCount);
}
BENCHMARK(BM_ApplyInboundChanges_Ours)->Unit(benchmark::kMillisecond);

void BM_ApplyInboundChanges_FlatMap(benchmark::State& state)
{
    Tree tree;
    // The object id fills the upper 32 bits and the member id the lower: object 2 with member 20
    // becomes 8,589,934,612. The member id must not be negative, or widening it would overwrite
    // the upper half.
    std::unordered_map<std::uint64_t, std::int32_t*> fields;
    for (Node* node : tree.nodes)
        fields.emplace((static_cast<std::uint64_t>(node->getObjectId()) << 32) | countId, &node->count);
    struct Change
    {
        std::int32_t objectId, memberId, value;
    };
    std::vector<Change> changes;
    for (std::int32_t i = 0; i < changeCount; ++i)
        changes.push_back({(i * 7919) % nodeCount + 2, countId, i});
    for (auto _ : state) {
        // The lookup uses at, which throws for an unknown key, where operator[] would insert a
        // null pointer and then write through it.
        for (const Change& change : changes)
            *fields.at((static_cast<std::uint64_t>(change.objectId) << 32) | change.memberId) = change.value;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * changeCount);
}
BENCHMARK(BM_ApplyInboundChanges_FlatMap)->Unit(benchmark::kMillisecond);

// Loose nodes with ids 1 to 10,000, with no tree or object manager around them: recording needs
// just the node and the attribute definition.
struct Nodes
{
    Nodes()
    {
        olvest::protocol::ProtocolModel::instance();
        for (std::int32_t i = 0; i < flushedKeys; ++i) {
            nodes.push_back(test.newNode());
            nodes.back()->setObjectId(i + 1);
        }
        // The cast is unchecked and relies on the attribute named count being an int32 one.
        count = static_cast<olvest::core::Int32AttributeDefinition*>(
            test.module->nodeClass->findAttributeByName("count"));
    }
    olvest::core::test::TestModel test;
    std::vector<SmartPtr<Node>> nodes;
    olvest::core::Int32AttributeDefinition* count;
};

void BM_RecordAndFlushDistinctChanges_Ours(benchmark::State& state)
{
    Nodes nodes;
    auto buffer = base::core::makeCounted<olvest::protocol::ProtocolReductionBuffer>();
    // One buffer serves all passes. The value 6 is only recorded, never stored in the nodes, so
    // each pass starts from the same node values.
    for (auto _ : state) {
        for (const auto& node : nodes.nodes)
            buffer->recordInt32Change(node.get(), *nodes.count, 6);
        benchmark::DoNotOptimize(buffer->flush());
    }
    state.SetItemsProcessed(state.iterations() * flushedKeys);
}
BENCHMARK(BM_RecordAndFlushDistinctChanges_Ours)->Unit(benchmark::kMillisecond);

// The same record and flush with the pending keys searched linearly, as a plain vector table does.
void BM_RecordAndFlushDistinctChanges_LinearSearch(benchmark::State& state)
{
    Nodes nodes;
    std::vector<std::uint64_t> keys;
    std::vector<std::int32_t> values;
    for (auto _ : state) {
        for (const auto& node : nodes.nodes) {
            const std::uint64_t key = (static_cast<std::uint64_t>(node->getObjectId()) << 32) | countId;
            // With distinct keys the search fails each time after reading the whole vector. If all
            // 10,000 changes are queued, that is 0 + 1 + ... + 9999 = 49,995,000 comparisons a
            // pass.
            auto found = std::find(keys.begin(), keys.end(), key);
            // A key already pending takes the new value and keeps its place. A new key is queued
            // only if the value differs from the node's current one.
            if (found != keys.end()) {
                values[found - keys.begin()] = 6;
            } else if (nodes.count->getValue(node.get()) != 6) {
                keys.push_back(key);
                values.push_back(6);
            }
        }
        auto composite = olvest::protocol::CompositeRequest::create();
        // Shifting right by 32 gives back the object id; the member id needs no unpacking because
        // every key was built with countId.
        for (std::size_t i = 0; i < keys.size(); ++i)
            composite->append(olvest::protocol::Int32ValueChangeRequest::create(
                                  static_cast<std::int32_t>(keys[i] >> 32), countId, values[i])
                                  .get());
        // Emptied only after the requests are made from them. The capacity stays, so later passes
        // do not grow the vectors.
        keys.clear();
        values.clear();
        benchmark::DoNotOptimize(composite);
    }
    state.SetItemsProcessed(state.iterations() * flushedKeys);
}
BENCHMARK(BM_RecordAndFlushDistinctChanges_LinearSearch)->Unit(benchmark::kMillisecond);

} // namespace
