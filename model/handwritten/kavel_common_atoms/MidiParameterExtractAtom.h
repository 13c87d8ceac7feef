#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MidiParameterExtractAtomBase.h"

#include "engine/core/processors/notes/NoteAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

engine::MidiParameterSettings processorSettings(const MidiParameterExtractAtomBase& atom);

// A smoothed control signal from one kind of MIDI message of its input: a controller, channel or
// key aftertouch, or pitch bend, on one channel (-1: any). Each setting is stored when it differs
// and posted (int32) in every case; the processor is built with the settings of the moment.
class MidiParameterExtractAtom
    : public AtomOf<MidiParameterExtractAtomBase, engine::MidiParameterExtractAtomProcessor>
{
public:
    static constexpr std::int32_t parameterTypeCommand = 0; // the ordinal
    static constexpr std::int32_t channelCommand = 1;
    static constexpr std::int32_t indexCommand = 2;

    void applyParameterType(olvest::core::EnumValue* value) override
    {
        storeAndPostOrdinal(*this, parameterTypeCommand, parameterType_, value);
    }
    void applyChannel(std::int32_t value) override { storeAndPostAlways(channelCommand, channel_, value); }
    void applyIndex(std::int32_t value) override { storeAndPostAlways(indexCommand, index_, value); }
};

} // namespace kvl::common_atoms
