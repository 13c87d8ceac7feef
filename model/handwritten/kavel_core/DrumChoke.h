#pragma once

#include "kavel_core/DrumChokeBase.h"

#include <cstdint>

namespace kvl::core {

// One choke of a drum device: a pad at the source key silences the pad at the destination key. A
// changed key reaches the drum pads that hold the choke, which post their choke table again.
// Model thread.
class DrumChoke : public DrumChokeBase
{
public:
    using DrumChokeBase::DrumChokeBase;

    void applySrcKey(std::int32_t value) override;
    void applyDstKey(std::int32_t value) override;

private:
    void keyApplied(std::int32_t before, std::int32_t after);
};

} // namespace kvl::core
