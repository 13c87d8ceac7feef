/*
 * Turns changes to the inport connections of the module's children into messages for its node,
 * translating model positions into node positions on the way. Each connection hook resolves the
 * reporting editor state to a child index, then to a node index, and posts nothing when either
 * step fails or the module has no node yet. The translation is counted afresh from the child list
 * at every call, so no cached index can go stale when children come or go. The monophonic hook
 * stays in the model and skips the translation.
 */
#include "kavel_core/GenericModule.h"

#include "kavel_core/Component.h"
#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/InportConnection.h"

#include "engine/mirror/device/GenericModuleNode.h"
#include "engine/mirror/messages/kavel_core/GenericModuleLine.h"

namespace kvl::core {

engine::OwnedObject* GenericModule::stockOf(std::unique_ptr<mirror::ConverterStock> stock)
{
    // Always a stock, empty or not: the converters the node stops using come back in it.
    return stock ? stock.release() : new mirror::ConverterStock;
}

// A lookup result at or past the count means the state is not listed and becomes -1; a negative
// result passes through.
std::int32_t GenericModule::childIndexOf(ComponentEditorState& state) const
{
    const std::int32_t index = indexOfChildComponentEditorState(&state);
    return index < childComponentEditorStatesCount() ? index : -1;
}

std::int32_t GenericModule::childIndexOf(Component* component) const
{
    const std::int32_t index = component ? indexOfChildComponent(component) : -1;
    return index < childComponentsCount() ? index : -1;
}

std::int32_t GenericModule::nodeIndexOf(std::int32_t childIndex) const
{
    // Callers pass the -1 of a failed childIndexOf straight in, so an invalid index must come out
    // as -1 too.
    if (childIndex < 0 || childIndex >= childComponentsCount())
        return -1;
    const auto hasNode = [this](std::int32_t i) {
        const Component* child = childComponentAt(i);
        return child && child->engineNodeIfCreated();
    };
    if (!hasNode(childIndex))
        return -1;
    // The node index is the number of earlier children with a node. With nodes at children 0 and 2
    // only, child 2 gives 1 and child 1 has already returned -1.
    std::int32_t index = 0;
    for (std::int32_t i = 0; i < childIndex; ++i)
        index += hasNode(i) ? 1 : 0;
    return index;
}

std::vector<std::int16_t> GenericModule::nodeExecutionOrder(const std::vector<std::int16_t>& order) const
{
    std::vector<std::int16_t> indices;
    indices.reserve(order.size());
    // With three children and nodes at 0 and 2, the order {2, 1, 0, 7} becomes {1, 0, 7}.
    for (const std::int16_t child : order) {
        // An index past the list stays past the node's shorter one.
        if (child < 0 || child >= childComponentsCount())
            indices.push_back(child);
        else if (const std::int32_t index = nodeIndexOf(child); index >= 0)
            indices.push_back(static_cast<std::int16_t>(index));
    }
    return indices;
}

void GenericModule::inportConnectionInserted(ComponentEditorState& state, std::int32_t index)
{
    const std::int32_t child = nodeIndexOf(childIndexOf(state));
    if (child < 0 || !engineNodeIfCreated())
        return;
    InportConnection* connection = state.inportConnectionAt(index);
    // A source outside this module's children, or one without a node, has no index the node could
    // use: the inport is posted as unconnected.
    const std::int32_t source = connection ? nodeIndexOf(childIndexOf(connection->getSourceComponent())) : -1;
    if (source < 0) {
        line::generic_module::postUnconnectedConnectionInserted(*this, child, index, stockOf(nullptr));
        return;
    }
    // A source index of 0 or more proves that the connection and its source component both exist,
    // so neither is tested again.
    const std::int32_t outport = connection->getOutportIndex();
    const bool highQuality = connection->getHighQuality();
    connection->getSourceComponent()->outportRead(outport);
    // The converters are made here, before the post, from the same arguments as the message; a
    // node of another class leaves the stock empty.
    auto* node = dynamic_cast<mirror::GenericModuleNode*>(engineNodeIfCreated());
    line::generic_module::postConnectionInserted(
        *this, child, index, source, outport, highQuality,
        stockOf(node ? node->makeConverterStock(child, index, source, outport, highQuality) : nullptr));
}

void GenericModule::inportConnectionRemoving(ComponentEditorState& state, std::int32_t index)
{
    const std::int32_t child = nodeIndexOf(childIndexOf(state));
    if (child < 0 || !engineNodeIfCreated())
        return;
    // An unconnected inport is removed by the same message, because its insertion was posted too
    // and took a place at `index`.
    line::generic_module::postConnectionRemoved(*this, child, index, stockOf(nullptr));
}

void GenericModule::inportConnectionsClearing(ComponentEditorState& state)
{
    const std::int32_t child = nodeIndexOf(childIndexOf(state));
    if (child < 0 || !engineNodeIfCreated())
        return;
    line::generic_module::postConnectionsCleared(*this, child, stockOf(nullptr));
}

void GenericModule::monophonicChanged(ComponentEditorState& state)
{
    // This is the model index, as the receiver is a model component, which may have no node. It
    // was bounded by the number of editor states, so it is checked again against the number of
    // components.
    const std::int32_t child = childIndexOf(state);
    if (child < 0 || child >= childComponentsCount())
        return;
    if (Component* component = childComponentAt(child))
        component->monophonicChanged(state.getMonophonic());
}

} // namespace kvl::core
