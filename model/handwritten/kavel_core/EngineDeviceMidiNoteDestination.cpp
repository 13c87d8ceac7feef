/*
 * Creates the destination's node with its listed sources, and has the node's sources cleared when
 * the document goes away.
 */
#include "kavel_core/EngineDeviceMidiNoteDestination.h"

#include "kavel_core/KavelDocument.h"

#include "engine/mirror/messages/kavel_core/DestinationIoBusLine.h"
#include "engine/mirror/routing/NoteDestinationNode.h"

namespace kvl::core {

mirror::EngineObjectNode* EngineDeviceMidiNoteDestination::createEngineNode()
{
    return withListedSources(new mirror::EngineDeviceMidiNoteDestinationNode(this));
}

void EngineDeviceMidiNoteDestination::detachedFromObserver(olvest::core::ModelObject* observer, bool deleted)
{
    EngineDeviceMidiNoteDestinationBase::detachedFromObserver(observer, deleted);
    // Both conditions are needed: a plain detachment, or the deletion of some other observer,
    // leaves the sources in place.
    if (deleted && dynamic_cast<KavelDocument*>(observer))
        line::destination_io_bus::postSourcesCleared(*this);
}

} // namespace kvl::core
