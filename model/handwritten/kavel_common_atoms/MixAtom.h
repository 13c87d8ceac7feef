#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MixAtomBase.h"

#include "engine/core/processors/utility/UtilityAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// The settings the processors start with (declared ahead of the class, so that its creator finds
// them).
engine::MixSettings processorSettings(const MixAtomBase& atom);

// A crossfade of two signals, equal gain or equal power; mix_mode changes come as message 0.
class MixAtom : public AtomOf<MixAtomBase, engine::MixAtomProcessor>
{
public:
    static constexpr std::int32_t mixModeCommand = 0;

    // Posts the mode's ordinal in every case.
    void applyMixMode(olvest::core::EnumValue* value) override
    {
        storeAndPostOrdinal(*this, mixModeCommand, mixMode_, value);
    }
};

} // namespace kvl::common_atoms
