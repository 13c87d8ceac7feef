#include "kavel_core/DestinationIoBus.h"

#include "kavel_core/SourceIoBus.h"

#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/DestinationIoBusLine.h"

namespace kvl::core {

void DestinationIoBus::insertSource(SourceIoBus* item, std::int32_t index)
{
    DestinationIoBusBase::insertSource(item, index);
    // A source gets its node only for a destination that has one.
    if (engineNodeIfCreated())
        line::destination_io_bus::postSourceInserted(*this, index, item ? item->getEngineNode() : nullptr);
}

void DestinationIoBus::removeSource(SourceIoBus* item, std::int32_t index, bool deleted)
{
    // The entry at the index goes (the generated remove refuses a bad index, or an item that is not
    // there, before anything changes and anything is posted).
    SourceIoBus* removed = index >= 0 && index < sourcesCount() ? sourceAt(index) : nullptr;
    mirror::EngineObjectNode* node = removed ? removed->engineNodeIfCreated() : nullptr;
    DestinationIoBusBase::removeSource(item, index, deleted);
    line::destination_io_bus::postSourceRemoved(*this, index, node);
}

void DestinationIoBus::clearSources()
{
    DestinationIoBusBase::clearSources();
    line::destination_io_bus::postSourcesCleared(*this);
}

} // namespace kvl::core
