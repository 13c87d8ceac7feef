#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IntEventAtomBase.h"

#include "engine/core/processors/events/EventAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// Passes int events; its event_value reaches the processor as command 0, which stores it.
class IntEventAtom : public AtomOf<IntEventAtomBase, engine::IntEventProcessor>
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
