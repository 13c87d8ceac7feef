/*
 * Turns a queued record into one call on its target node, with id read as a relation or a message
 * depending on type.
 */
#include "engine/mirror/EngineCommand.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"

namespace kvl::mirror {

EngineCommand::~EngineCommand()
{
    delete arguments;
}

void EngineCommand::apply() const
{
    switch (type) {
    case Type::childInserted:
        target->childInserted(id, child, index);
        break;
    case Type::childRemoved:
        target->childRemoved(id, child, index);
        break;
    case Type::relationCleared:
        target->relationCleared(id);
        break;
    case Type::message:
        // The arguments are only lent to the target: the command's destructor still deletes them.
        target->applyAttribute(id, arguments);
        break;
    case Type::componentRemoved:
        target->removed();
        break;
    }
}

} // namespace kvl::mirror
