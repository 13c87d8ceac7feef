#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DynamicsAtomSettings.h"
#include "kavel_common_atoms/GainComputerAtomBase.h"

namespace kvl::common_atoms {

// The base of the transfer-function atoms that turn a detected level into a gain: the dynamics
// and the gate gain computer (the model's class is abstract). Its node is a transfer-function
// node, which shares the node of the atom's analysis helper (an atom without a helper, a clone's,
// gets its node all the same). Its processor holds a gain of 1; each concrete gain computer names
// its own.
class GainComputerAtom : public AtomOf<GainComputerAtomBase, engine::GainComputerAtomProcessor>
{
public:
    kvl::mirror::EngineObjectNode* createEngineNode() override { return createTransferFunctionNode(*this); }
};

} // namespace kvl::common_atoms
