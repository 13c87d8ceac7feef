#pragma once

#include "kavel_core/GenericModuleBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class OwnedObject;
}

namespace kvl::mirror {
struct ConverterStock;
} // namespace kvl::mirror

namespace kvl::core {

class ComponentEditorState;

// The engine's side of a module whose children form a graph (a native device's contents): it
// posts its children's wiring to its node, which its concrete class makes. Every child component
// has an editor state at the same index; the editor states report the changes of their inport
// connections and of their monophonic flag here. Model thread.
//
// The node holds only the children that have a node (a component whose class makes none, such as
// a proxy without a port, stays out of it), so every index posted to it, of a child command, a
// connection or the execution order, is a child's index among those (nodeIndexOf), never its index
// in the model's list.
class GenericModule : public GenericModuleBase
{
public:
    using GenericModuleBase::GenericModuleBase;

    // After `state` inserted the connection at `index`: message connectionInserted when its source
    // component is one of this module's children, else unconnectedConnectionInserted.
    void inportConnectionInserted(ComponentEditorState& state, std::int32_t index);
    // Before `state` removes the connection at `index` (connectionRemoved), or clears its
    // connections (connectionsCleared, also when it holds none).
    void inportConnectionRemoving(ComponentEditorState& state, std::int32_t index);
    void inportConnectionsClearing(ComponentEditorState& state);
    // After the monophonic flag of `state` was applied: the child component at the state's index
    // hears of it; nothing when there is none.
    void monophonicChanged(ComponentEditorState& state);

    // The index of child component `childIndex` among the children that have a node, as this
    // module's node lists them; -1 for a child without a node or an index outside the list.
    std::int32_t nodeIndexOf(std::int32_t childIndex) const;
    // `order` (model indices) as the node takes it: each child with a node by its node index, the
    // children without one left out, an index outside the list kept (the node refuses it).
    std::vector<std::int16_t> nodeExecutionOrder(const std::vector<std::int16_t>& order) const;

private:
    // The stock a connection message carries (an empty one for none).
    static engine::OwnedObject* stockOf(std::unique_ptr<mirror::ConverterStock> stock);
    // The index of `state` among the editor states (of `component` among the children); -1 when it
    // is not one of them.
    std::int32_t childIndexOf(ComponentEditorState& state) const;
    std::int32_t childIndexOf(Component* component) const;
};

} // namespace kvl::core
