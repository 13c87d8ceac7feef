/*
 * Applies key changes to a choke and tells the drum pads above it when a stored key really
 * changed.
 */
#include "kavel_core/DrumChoke.h"

#include "kavel_core/DrumPads.h"

namespace kvl::core {

void DrumChoke::applySrcKey(std::int32_t value)
{
    const std::int32_t before = getSrcKey();
    DrumChokeBase::applySrcKey(value);
    keyApplied(before, getSrcKey());
}

void DrumChoke::applyDstKey(std::int32_t value)
{
    const std::int32_t before = getDstKey();
    DrumChokeBase::applyDstKey(value);
    keyApplied(before, getDstKey());
}

void DrumChoke::keyApplied(std::int32_t before, std::int32_t after)
{
    if (before == after)
        return;
    // A choke that its parent does not list is in no choke table, so nothing needs posting.
    if (auto* pads = dynamic_cast<DrumPads*>(getParent()); pads && pads->indexOfChoke(this) >= 0)
        pads->chokeChanged();
}

} // namespace kvl::core
