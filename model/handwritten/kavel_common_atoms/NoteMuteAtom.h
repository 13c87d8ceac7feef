#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteMuteAtomBase.h"

#include "engine/core/graph/Arguments.h"

#include <cstdint>

namespace kvl::common_atoms {

// Blocks notes while its mute input is true, or with `invert` while it is false. Its processor is
// still to come: until then it asks for none and its node idles.
class NoteMuteAtom : public IdleAtomOf<NoteMuteAtomBase>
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
