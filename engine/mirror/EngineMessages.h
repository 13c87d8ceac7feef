#pragma once
// The relation of the child commands of nodes that keep one list of children. The messages of the
// generated apply hooks come from the schema (engine/mirror/messages/<Module>Messages.h), the others
// from the line tables (engine/mirror/messages/<module>/<Class>Line.h).

#include <cstdint>

namespace kvl::core::messages {

// The relation of the child commands of nodes that keep one list of children.
constexpr std::int32_t childrenRelation = 0;

} // namespace kvl::core::messages
