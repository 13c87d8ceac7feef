#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MultiplexerAtomBase.h"

namespace kvl::common_atoms {

// Passes one of its inputs (two to 99), chosen by an index. Its processor is still to come: until
// then it asks for none and its node idles.
class MultiplexerAtom : public IdleAtomOf<MultiplexerAtomBase>
{
};

} // namespace kvl::common_atoms
