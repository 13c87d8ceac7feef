#pragma once

#include "engine/core/graph/BlockContext.h"

#include <cstdint>

namespace engine::lfo {

// Whether the transport played, and at which beat, at one frame; flags as the history keeps them
// (bit 0 playing, bit 1 started at this frame, bit 2 stopped at this frame).
struct TransportMoment
{
    bool playing;
    double beat;
    std::uint8_t flags = 0;

    bool started() const noexcept { return (flags & 2) != 0; }
    bool stopped() const noexcept { return (flags & 4) != 0; }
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
        const std::uint8_t f = at(flags);
        return {(f & 1) != 0, at(beats), f};
    }
    // The beat table covers the slice only; the linear form extrapolates backwards.
    const std::int32_t frame = context.frames - 1 - k;
    const std::uint8_t f =
        std::uint8_t((context.isPlaying ? 1 : 0) | (context.started && frame == 0 ? 2 : 0) |
                     (context.stopped && frame == 0 ? 4 : 0));
    return {context.isPlaying, context.beatAtFrame(context.beatTable && frame < 0 ? 0 : frame), f};
}

// The transport at a frame of the slice as a processor aligned `delay` frames later sees it: the
// history entry of that frame shifted back by the delay (a negative delay counts as 0).
inline TransportMoment alignedTransport(const BlockContext& context, std::int32_t frame,
                                        std::int32_t delay) noexcept
{
    return transportBefore(context, context.frames - 1 - frame + (delay > 0 ? delay : 0));
}

} // namespace engine::lfo
