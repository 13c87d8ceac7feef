#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IntEventAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// Sends its event_value as an int event; the value reaches the node as command 0. Its processor is still to
// come: until then it asks for none and its node idles.
class IntEventAtom : public IdleAtomOf<IntEventAtomBase>
{
public:
    static constexpr std::int32_t valueCommand = 0;

    // Stored when it differs, posted (int32) in every case.
    void applyEventValue(std::int32_t value) override
    {
        storeAndPostAlways(valueCommand, eventValue_, value);
    }
};

} // namespace kvl::common_atoms
