#pragma once

#include "kavel_core/DestinationIoBusBase.h"
#include "kavel_core/SourceIoBus.h"

namespace kvl::core {

// The engine's side of every destination bus: the source buses that feed it ("sources", weak),
// kept in step with the destination's node by messages (line::destination_io_bus). The concrete destinations
// make the nodes. Model thread.
class DestinationIoBus : public DestinationIoBusBase
{
public:
    using DestinationIoBusBase::DestinationIoBusBase;

    // After the generated insert: the index and the source's node, made now if it has none.
    void insertSource(SourceIoBus* item, std::int32_t index) override;
    // After the generated remove: the index and the removed source's node.
    void removeSource(SourceIoBus* item, std::int32_t index, bool deleted = true) override;
    // After the generated clear, also for an empty list.
    void clearSources() override;

protected:
    // A freshly made node of this destination with the sources listed now, their nodes made as
    // needed (the later changes come as messages). Model thread, before the node is reachable.
    template <class Node> Node* withListedSources(Node* node)
    {
        for (std::int32_t i = 0; i < sourcesCount(); ++i) {
            if (SourceIoBus* source = sourceAt(i))
                node->insertSource(i, source->getEngineNode());
        }
        return node;
    }
};

} // namespace kvl::core
