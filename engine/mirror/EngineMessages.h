#pragma once
// The relation of the child commands of nodes that keep one list of children, as the line table of
// every engine object declares it. The messages of the generated apply hooks come from the schema
// (engine/mirror/messages/<Module>Messages.h), the others from the line tables
// (engine/mirror/messages/<module>/<Class>Line.h).

#include "engine/mirror/messages/kavel_core/EngineObjectLine.h"

#include <cstdint>

namespace kvl::core::messages {

constexpr std::int32_t childrenRelation = line::engine_object::relation::children;

} // namespace kvl::core::messages
