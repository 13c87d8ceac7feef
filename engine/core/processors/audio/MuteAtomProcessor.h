#pragma once

#include "engine/core/processors/routing/MuteProcessor.h"

namespace engine {

// The mute atom's processor: the standard mute with the atom's invert flag from its start;
// message 0 changes it later.
class MuteAtomProcessor : public MuteProcessor
{
public:
    MuteAtomProcessor(const ProcessorCreationRecord& record,
                      const ProcessorCreationParameters& parameters = {}, bool invert = false)
        : MuteProcessor(record, parameters)
    {
        setInvert(invert);
    }
};

} // namespace engine
