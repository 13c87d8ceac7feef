#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IntToAudioAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// An integer as an audio signal: times the multiplier, plus the offset, smoothed or stepped. Its
// processor is still to come: until then it asks for none and its node idles.
//
// Each setting reaches the node twice over: a changed value under the member's own message
// (0x40000000 plus its member id), then, in every case, under the atom's command.
class IntToAudioAtom : public IdleAtomOf<IntToAudioAtomBase>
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
