#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteMuteAtomBase.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/notes/NoteAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// The atom's invert setting, which the processor is built with.
bool processorSettings(const NoteMuteAtomBase& atom);

// Blocks notes while its mute input is true, or with `invert` while it is false.
class NoteMuteAtom : public AtomOf<NoteMuteAtomBase, engine::NoteMuteAtomProcessor>
{
public:
    // The processor's own flag is the negation of `invert`: true blocks on a true input.
    static constexpr std::int32_t blockOnTrueCommand = 0;

    // Stored when it differs; the negated value is posted (bool) in every case.
    void applyInvert(bool value) override
    {
        olvest::core::storeIfChanged(invert_, value);
        if (engineNodeIfCreated())
            postAttributeChange(blockOnTrueCommand, engine::Arguments::withBool(!invert_));
    }
};

} // namespace kvl::common_atoms
