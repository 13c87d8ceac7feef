#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IntToAudioAtomBase.h"

#include "engine/core/processors/conversion/ConversionAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// The settings the processors start with (declared ahead of the class, so that its creator finds
// them).
engine::IntToAudioSettings processorSettings(const IntToAudioAtomBase& atom);

// Integer events to audio: value x multiplier + offset, smoothed when smoothing is on; later changes come as
// messages 0 (offset), 1 (multiplier) and 2 (smoothing).
class IntToAudioAtom : public AtomOf<IntToAudioAtomBase, engine::IntToAudioAtomProcessor>
{
public:
    static constexpr std::int32_t offsetCommand = 0;
    static constexpr std::int32_t multiplierCommand = 1;
    static constexpr std::int32_t smoothingCommand = 2;
    static constexpr std::int32_t multiplierMessage = 0x4000034C;
    static constexpr std::int32_t offsetMessage = 0x4000034D;
    static constexpr std::int32_t smoothingMessage = 0x4000034E;

    void applyMultiplier(double value) override
    {
        postBoth(multiplierMessage, multiplierCommand, multiplier_, value);
    }
    void applyOffset(double value) override { postBoth(offsetMessage, offsetCommand, offset_, value); }
    void applySmoothing(bool value) override
    {
        postBoth(smoothingMessage, smoothingCommand, smoothing_, value);
    }

private:
    template <class Value>
    void postBoth(std::int32_t message, std::int32_t command, Value& field, Value value)
    {
        storeAndPost(message, field, value);
        storeAndPostAlways(command, field, value);
    }
};

} // namespace kvl::common_atoms
