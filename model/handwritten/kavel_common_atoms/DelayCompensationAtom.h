#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DelayCompensationAtomBase.h"
#include "kavel_core/DelayBounds.h"

#include "engine/core/processors/delay/DelayAtomProcessors.h"

namespace kvl::common_atoms {

// The delay the processors start with (declared ahead of the class, so that its creator finds it).
inline engine::CompensationSettings processorSettings(const DelayCompensationAtomBase& atom)
{
    return {atom.getCompensationDelay()};
}

// Delays audio by compensation_delay frames, so that parallel paths line up. A later delay goes to
// the processors as message 0 with a line made here (compensationDelayArguments).
class DelayCompensationAtom : public AtomOf<DelayCompensationAtomBase, engine::DelayCompensationProcessor>
{
public:
    // Message 0's arguments for `delay`: the delay and a line of the atom's output channels.
    engine::Arguments* compensationDelayArguments(std::int32_t delay) const
    {
        engine::PortKindList outputs;
        outportKinds(outputs);
        const std::int32_t channels = outputs.count > 0 ? engine::audioChannels(outputs.kinds[0]) : 0;
        return engine::FixedDelayProcessor::delayArguments(delay, channels > 0 ? channels : 1);
    }

    static constexpr std::int32_t delayCommand = 0;

    // Stored when it differs, posted in every case (the stored value, with its line).
    void applyCompensationDelay(std::int32_t value) override
    {
        kvl::core::checkDelayFrames(*this, "compensation_delay", value);
        olvest::core::storeIfChanged(compensationDelay_, value);
        if (engineNodeIfCreated())
            postAttributeChange(delayCommand, compensationDelayArguments(compensationDelay_));
    }
};

} // namespace kvl::common_atoms
