#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MuteAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// Mutes the input by a boolean (or, inverted, unmutes it). Its processor is still to come: until
// then it asks for none and its node idles.
class MuteAtom : public IdleAtomOf<MuteAtomBase>
{
public:
    static constexpr std::int32_t invertCommand = 0;

    // Posts the setting in every case.
    void applyInvert(bool value) override { storeAndPostAlways(invertCommand, invert_, value); }
};

} // namespace kvl::common_atoms
