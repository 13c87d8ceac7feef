#pragma once

#include <array>

namespace olvest::core {

class ModuleDefinition;

// The process-wide table of schema modules, one slot per module (the module's data names its slot):
// generated code reaches its module's definitions through it in constant time. A module takes its
// slot when constructed and empties it when destroyed; the slots are written while modules are
// installed, before any other thread reads them.
inline std::array<ModuleDefinition*, 8> moduleTable{};

} // namespace olvest::core
