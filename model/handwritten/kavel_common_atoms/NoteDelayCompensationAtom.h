#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteDelayCompensationAtomBase.h"
#include "kavel_core/DelayBounds.h"

#include "engine/core/processors/delay/DelayAtomProcessors.h"
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"

#include <cstdint>

namespace kvl::common_atoms {

// The delay the processors start with (declared ahead of the class, so that its creator finds it).
inline engine::CompensationSettings processorSettings(const NoteDelayCompensationAtomBase& atom)
{
    return {atom.getCompensationDelay()};
}

// Delays note events by compensation_delay frames. A later delay goes to the processors as
// message 0 with a queue made here (engine::NotePdcDelayProcessor::delayArguments).
class NoteDelayCompensationAtom
    : public AtomOf<NoteDelayCompensationAtomBase, engine::NoteDelayCompensationAtomProcessor>
{
public:
    static constexpr std::int32_t delayCommand = 0;

    // Stored when it differs, posted in every case (the stored value, with its queue).
    void applyCompensationDelay(std::int32_t value) override
    {
        kvl::core::checkDelayFrames(*this, "compensation_delay", value);
        olvest::core::storeIfChanged(compensationDelay_, value);
        if (engineNodeIfCreated())
            postAttributeChange(delayCommand,
                                engine::NotePdcDelayProcessor::delayArguments(compensationDelay_));
    }
};

} // namespace kvl::common_atoms
