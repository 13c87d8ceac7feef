#include "kavel_core/DestinationIoBus.h"

#include "kavel_core/SourceIoBus.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/routing/RoutingMessages.h"

namespace kvl::core {

namespace {

engine::Arguments* indexAndNode(std::int32_t index, EngineObjectNode* node)
{
    auto* arguments = engine::Arguments::withInt32(index);
    arguments->appendNodeRef(node);
    return arguments;
}

} // namespace

void DestinationIoBus::insertSource(SourceIoBus* item, std::int32_t index)
{
    DestinationIoBusBase::insertSource(item, index);
    // A source gets its node only for a destination that has one.
    if (engineNodeIfCreated())
        postAttributeChange(routing_messages::sourceInserted,
                            indexAndNode(index, item ? item->getEngineNode() : nullptr));
}

void DestinationIoBus::removeSource(SourceIoBus* item, std::int32_t index, bool deleted)
{
    // The entry at the index goes (the generated remove refuses a bad index, or an item that is not
    // there, before anything changes and anything is posted).
    SourceIoBus* removed = index >= 0 && index < sourcesCount() ? sourceAt(index) : nullptr;
    EngineObjectNode* node = removed ? removed->engineNodeIfCreated() : nullptr;
    DestinationIoBusBase::removeSource(item, index, deleted);
    if (engineNodeIfCreated())
        postAttributeChange(routing_messages::sourceRemoved, indexAndNode(index, node));
}

void DestinationIoBus::clearSources()
{
    DestinationIoBusBase::clearSources();
    postAttributeChange(routing_messages::sourcesCleared, new engine::Arguments);
}

} // namespace kvl::core
