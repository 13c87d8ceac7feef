/*
 * Gives engine nodes their default behaviour and gathers, per thread, the nodes dropped during a
 * deletion. The outermost OrphanCollector creates the shared list, collectOrphan appends to it, a
 * node's destructor takes the node out, and the collector's destructor deletes what is left. By
 * default, port and child operations are fatal, while the attribute, insertion and reference hooks
 * do nothing.
 */
#include "engine/mirror/EngineObjectNode.h"

#include "engine/core/graph/ProcessorCreationRecord.h"

#include "base/core/Assertion.h"

#include <cstdio>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvl::mirror {

namespace {

// The nodes dropped during the current deletion on this thread, in the order their objects dropped
// them (an owner before what it owns: a model object lets go of its node before its children do);
// a deleted node leaves its place empty.
struct Orphans
{
    std::vector<EngineObjectNode*> order;
    // Each node's index in `order`, so that a dying node finds its place without a search.
    std::unordered_map<EngineObjectNode*, std::size_t> at;
};

// Null while no deletion collects.
thread_local Orphans* orphans = nullptr;

} // namespace

EngineObjectNode::~EngineObjectNode()
{
    if (!orphans)
        return;
    if (const auto found = orphans->at.find(this); found != orphans->at.end()) {
        // Emptied, not erased, so later indexes stay valid: with nodes at 0, 1 and 2, deleting the
        // second leaves the third at 2.
        orphans->order[found->second] = nullptr;
        orphans->at.erase(found);
    }
}

EngineObjectNode::OrphanCollector::OrphanCollector() : joined_(orphans != nullptr)
{
    if (!joined_)
        orphans = new Orphans;
}

EngineObjectNode::OrphanCollector::~OrphanCollector()
{
    if (joined_)
        return;
    // Owners first: deleting one deletes what it owns, which leave their places themselves.
    for (std::size_t i = 0; i < orphans->order.size(); ++i) {
        // The place and its index entry go before the delete, so the node's destructor finds
        // nothing to undo. Nodes collected during these deletes are appended and reached too, as
        // the size is read again on each pass.
        if (EngineObjectNode* node = std::exchange(orphans->order[i], nullptr)) {
            orphans->at.erase(node);
            delete node;
        }
    }
    delete std::exchange(orphans, nullptr);
}

std::vector<EngineObjectNode*> EngineObjectNode::OrphanCollector::takeCollected()
{
    std::vector<EngineObjectNode*> taken;
    if (joined_)
        return taken;
    for (EngineObjectNode* node : orphans->order)
        if (node)
            taken.push_back(node);
    // Emptied so that this collector's destructor does not delete the nodes now handed to the
    // caller.
    orphans->order.clear();
    orphans->at.clear();
    return taken;
}

bool EngineObjectNode::collectOrphan(EngineObjectNode* node)
{
    if (!orphans || !node)
        return false;
    // A node dropped twice keeps its first place and is deleted once; the call still returns true.
    if (orphans->at.emplace(node, orphans->order.size()).second)
        orphans->order.push_back(node);
    return true;
}

const engine::Outport* EngineObjectNode::getOutport(std::int32_t)
{
    BASE_FATAL(base::core::String("Not implemented: This object is not connectable!"));
}

void EngineObjectNode::connectInport(std::int32_t, const engine::Outport*)
{
    BASE_FATAL(base::core::String("Not implemented: This object is not connectable!"));
}

void EngineObjectNode::applyAttribute(std::int32_t, engine::Arguments*) {}

void EngineObjectNode::dump(std::int32_t depth)
{
    std::string line(static_cast<std::size_t>(depth > 0 ? depth * 3 : 0), ' ');
    line += engine::demangledTypeName(typeid(*this)).toUtf8();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void EngineObjectNode::inserted(EngineObjectNode*) {}

void EngineObjectNode::removing(EngineObjectNode*) {}

void EngineObjectNode::resolveReferences(core::EngineObject*) {}

void EngineObjectNode::childInserted(std::int32_t, EngineObjectNode*, std::int64_t)
{
    BASE_FATAL(base::core::String("Not implemented"));
}

void EngineObjectNode::childRemoved(std::int32_t, EngineObjectNode*, std::int64_t)
{
    BASE_FATAL(base::core::String("Not implemented"));
}

void EngineObjectNode::relationCleared(std::int32_t)
{
    BASE_FATAL(base::core::String("Not implemented"));
}

EngineObjectNode* EngineObjectNode::getParent() const
{
    // Null also when the parent is not an EngineObjectNode, which ends the climb in
    // queryParentChain.
    return dynamic_cast<EngineObjectNode*>(parent());
}

EngineObjectNode* EngineObjectNode::queryParentChain()
{
    EngineObjectNode* parentNode = getParent();
    return parentNode ? parentNode->queryParentChain() : nullptr;
}

} // namespace kvl::mirror
