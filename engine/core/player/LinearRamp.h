#pragma once

#include <array>
#include <cstdint>

namespace engine {

struct AudioBuffer;
struct BlockContext;

// A value that jumps or glides in straight lines, rendered into a mono audio buffer per slice. The
// owner schedules changes into a ring of 8 at a frame of the coming slice; a frame of -1 holds the
// change back (it stays at the head of the ring) until the owner sets its frame. The owner must
// keep at most 8 changes pending: the ring has no full check. Audio thread; never allocates.
struct LinearRamp
{
    struct Change
    {
        std::int32_t frameOffset = 0; // frame of the slice, or -1: not yet
        float target = 0;
        std::int32_t length = 0; // 0 jumps; a positive length glides over that many frames
    };
    static constexpr std::int32_t ringSize = 8;

    // Adds a change at the ring's write index.
    void schedule(std::int32_t frameOffset, float target, std::int32_t length) noexcept
    {
        changes[std::size_t(writeIndex)] = {frameOffset, target, length};
        writeIndex = (writeIndex + 1) % ringSize;
    }
    // The slice's values into the buffer's first channel, taking the changes that fall inside it; a
    // change past the slice's end takes effect at its end. Standing still with nothing scheduled,
    // the buffer becomes the constant form of the value.
    void renderBlock(const BlockContext& context, AudioBuffer& buffer) noexcept;

    float value = 0;
    float step = 0;             // added per frame while gliding
    std::int32_t remaining = 0; // frames left in the glide
    std::array<Change, ringSize> changes{};
    std::int32_t writeIndex = 0;
    std::int32_t readIndex = 0;
};

} // namespace engine
