#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IntToAudioAtomBase.h"

#include "engine/core/processors/conversion/ConversionAtomProcessors.h"
#include "engine/mirror/messages/kavel_common_atoms/IntToAudioAtomLine.h"

#include <cstdint>

namespace kvl::common_atoms {

// The settings the processors start with (declared ahead of the class, so that its creator finds
// them).
engine::IntToAudioSettings processorSettings(const IntToAudioAtomBase& atom);

// Integer events to audio: value x multiplier + offset, smoothed when smoothing is on; later changes go
// to the processors as the atom's messages, after every change from the application.
class IntToAudioAtom : public AtomOf<IntToAudioAtomBase, engine::IntToAudioAtomProcessor>
{
public:
    void applyMultiplier(double value) override
    {
        olvest::core::storeIfChanged(multiplier_, value);
        line::int_to_audio_atom::postMultiplier(*this, multiplier_);
    }
    void applyOffset(double value) override
    {
        olvest::core::storeIfChanged(offset_, value);
        line::int_to_audio_atom::postOffset(*this, offset_);
    }
    void applySmoothing(bool value) override
    {
        olvest::core::storeIfChanged(smoothing_, value);
        line::int_to_audio_atom::postSmoothing(*this, smoothing_);
    }
};

} // namespace kvl::common_atoms
