#pragma once

#include "engine/core/graph/BlockContext.h"

#include <cstdint>

namespace engine::lfo {

// Whether the transport played, and at which beat, at one frame.
struct TransportMoment
{
    bool playing;
    double beat;
};

// The transport k frames before the slice's last frame: from the context's history rings when it
// has them (k beyond their length reads their oldest entry), otherwise from the slice's own
// transport fields.
inline TransportMoment transportBefore(const BlockContext& context, std::int32_t k) noexcept
{
    const HistoryRing<double>* beats = context.beatHistory;
    const HistoryRing<std::uint8_t>* flags = context.flagHistory;
    if (beats && flags && beats->data && flags->data && beats->size > 0 && flags->size > 0 &&
        beats->position >= 0 && flags->position >= 0) {
        const auto at = [k](auto* ring) {
            const std::int32_t back = k < ring->size ? k : ring->size - 1;
            std::int32_t i = (ring->position - back) % ring->size;
            return ring->data[i < 0 ? i + ring->size : i];
        };
        return {(at(flags) & 1) != 0, at(beats)};
    }
    // The beat table covers the slice only; the linear form extrapolates backwards.
    const std::int32_t frame = context.frames - 1 - k;
    return {context.isPlaying, context.beatAtFrame(context.beatTable && frame < 0 ? 0 : frame)};
}

} // namespace engine::lfo
