/*
 * Builds the engine node for a device's list of components and keeps that node in step with later
 * edits. A new node is filled in one pass: settings, children, proxies, connections, execution
 * order and then finishSync. Components without a node are missing from the node's list, so model
 * positions go through nodeIndexOf or nodeExecutionOrder before the node sees them. Later edits
 * are sent as posts, whose place before or after the base class call depends on when the model
 * list still gives the right index.
 */
#include "kavel_core/DeviceContents.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Component.h"

#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/device/GenericModuleNode.h"
#include "engine/mirror/device/ProxyPortNodes.h"
#include "engine/mirror/messages/kavel_core/GenericModuleLine.h"
#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/InportConnection.h"
#include "kavel_core/ProxyInPortComponent.h"
#include "kavel_core/ProxyOutPortComponent.h"

#include <cstring>
#include <memory>
#include <span>

namespace kvl::core {

constexpr std::int32_t children = messages::childrenRelation;

mirror::EngineObjectNode* DeviceContents::createEngineNode()
{
    // Without an engine context the node starts with a default processing format, and without a
    // device type with id 0.
    const mirror::EngineContext* context = engineContext();
    auto* node =
        new mirror::DeviceContentsNode(this, context ? context->format() : engine::ProcessingFormat{},
                                       getDeviceType() ? getDeviceType()->getValueId() : 0);
    node->syncSettings(getPolyphony(), getSleepLevelThreshold(), getSleepLevelTimeout());
    // A child whose class makes no node is passed over: the node lists only the others.
    createChildNodesFrom(*node, children, childComponentsCount(),
                         [this](std::int32_t i) { return childComponentAt(i); });
    const auto proxyNode = [](EngineObject* proxy) {
        return proxy ? dynamic_cast<mirror::ComponentNode*>(proxy->getEngineNode()) : nullptr;
    };
    // The module's audio and note inputs go to the first proxy of each kind, wherever it stands in
    // the list (an instrument has its notes proxy alone, at index 0).
    mirror::ComponentNode* audioIn = nullptr;
    mirror::ComponentNode* noteIn = nullptr;
    for (std::int32_t i = 0; i < proxyInPortsCount(); ++i) {
        // A proxy of neither kind, or a second one of a kind already found, matches no branch and
        // is passed over.
        auto* proxy = dynamic_cast<mirror::ProxyPortComponentNode*>(proxyNode(proxyInPortAt(i)));
        if (proxy && engine::isAudioKind(proxy->portKind()) && !audioIn)
            audioIn = proxy;
        else if (proxy && proxy->portKind() == engine::PortKind::note && !noteIn)
            noteIn = proxy;
    }
    node->syncProxies(audioIn, noteIn, proxyNode(proxyOutPortsCount() > 0 ? proxyOutPortAt(0) : nullptr));
    // Editor state c belongs to child c, so the walk stops at the end of the shorter list.
    for (std::int32_t c = 0; c < childComponentsCount() && c < childComponentEditorStatesCount(); ++c) {
        const ComponentEditorState* state = childComponentEditorStateAt(c);
        const std::int32_t target = nodeIndexOf(c);
        for (std::int32_t i = 0; state && target >= 0 && i < state->inportConnectionsCount(); ++i) {
            const InportConnection* connection = state->inportConnectionAt(i);
            Component* source = connection ? connection->getSourceComponent() : nullptr;
            // A missing connection or a source without a node is skipped, but i still counts it.
            // With inport 0 unconnected and inport 1 connected, the only call is for inport 1.
            const std::int32_t index = source ? nodeIndexOf(indexOfChildComponent(source)) : -1;
            if (index >= 0)
                node->syncConnection(target, i, index, connection->getOutportIndex(),
                                     connection->getHighQuality());
        }
    }
    node->syncExecutionOrder(nodeExecutionOrder(getChildComponentExecutionOrder()));
    node->finishSync();
    return node;
}

void DeviceContents::insertChildComponent(Component* item, std::int32_t index)
{
    // The item must be in the list before its index is looked up for the post.
    DeviceContentsBase::insertChildComponent(item, index);
    if (item && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(children, item, nodeIndexOf(indexOfChildComponent(item)));
}

void DeviceContents::removeChildComponent(Component* item, std::int32_t index, bool deleted)
{
    // A child without a node was never inserted into the node: nothing is posted for it.
    postChildRemoved(children,
                     itemToRemove(childComponentsCount(), index, item,
                                  [this](std::int32_t i) { return childComponentAt(i); }),
                     nodeIndexOf(index));
    // The base call comes last because the item and its node index are looked up in the list that
    // still holds it.
    DeviceContentsBase::removeChildComponent(item, index, deleted);
}

void DeviceContents::clearChildComponents()
{
    postRelationCleared(children);
    DeviceContentsBase::clearChildComponents();
}

void DeviceContents::applyPolyphony(std::int32_t value)
{
    DeviceContentsBase::applyPolyphony(value);
    for (std::int32_t i = 0; i < childComponentsCount(); ++i) {
        // Children get the stored polyphony, read back after the base class has applied the value.
        if (Component* child = childComponentAt(i))
            child->polyphonyChanged(getPolyphony());
    }
}

void DeviceContents::applyChildComponentExecutionOrder(const std::vector<std::int16_t>& value)
{
    DeviceContentsBase::applyChildComponentExecutionOrder(value);
    if (!engineNodeIfCreated())
        return;
    // The stored order is in model positions and is translated here. With no node nothing is
    // posted, since createEngineNode reads the same stored order later.
    const std::vector<std::int16_t> order = nodeExecutionOrder(getChildComponentExecutionOrder());
    line::generic_module::postExecutionOrder(*this, line::Block::of(std::span<const std::int16_t>(order)));
}

void DeviceContents::doWakeUp()
{
    if (engineNodeIfCreated())
        line::generic_module::postWakeUp(*this);
}

} // namespace kvl::core
