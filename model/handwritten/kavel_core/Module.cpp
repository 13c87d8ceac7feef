/*
 * Ends in a fatal error when a node is asked of this implementation, so a concrete module class
 * has to override it.
 */
#include "kavel_core/Module.h"

#include "base/core/Assertion.h"

namespace kvl::core {

EngineObjectNode* Module::createEngineNode()
{
    BASE_FATAL(
        base::core::String("Illegal state: Not implemented. Make this pure-virtual in the beautiful future "
                           "where we've implemented all the leaf classes."));
}

} // namespace kvl::core
