#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/port/Event.h"

#include <cstddef>
#include <cstdint>

namespace engine {

// The capturing part of an oscilloscope: two signals reduced to one {min, max} pair per point, 675
// points a frame, published into a record of the meter memory when a trigger has been followed by
// a full frame (or, for a partial frame, by more than half the time base value in points; or at
// every point when free running). The record (recordBytes) holds
//   0      frame state (uint8): 0 free, 1 being written, 2 frame ready
//   1      show B (uint8), 2 trigger mode (uint8, the mode's low byte)
//   4      trigger level, 8 scale A, 12 scale B (float32)
//   16     point count of the frame, 1 to 675 (int32)
//   20     channel A's points, 5420 channel B's: 675 × {float32 min, float32 max}, oldest first.
// The frame state byte is the handshake: the engine writes a frame only when the application has
// set the byte back to 0 (acquire), marks it 1 while writing and 2 when done (release); the
// application copies a ready frame (acquire) and then frees it (release). Scales and show B are
// written outside the handshake.
//
// States: 0 armed, 1 capturing after a trigger, 2 complete (published at the next chance), 3
// hold-off. Trigger modes: 0 level on A, 1 level on B, 2 free running, 3 note-on; slopes 0
// rising, 1 falling.
//
// Audio thread; no allocation (the rings are members).
class Oscilloscope
{
public:
    static constexpr std::int32_t points = 675;
    static constexpr std::int32_t recordBytes = 20 + 2 * points * 8;
    static constexpr std::int32_t pointsAOffset = 20;
    static constexpr std::int32_t pointsBOffset = 20 + points * 8;

    struct Point
    {
        float min;
        float max;
    };

    // What one slice gives: the two signals, and for each setting its value when its inport is
    // connected (the has flags say which are).
    struct Slice
    {
        const AudioBuffer* a = nullptr;
        const AudioBuffer* b = nullptr;
        std::int32_t frames = 0;
        double rate = 0;
        bool hasTimeBase = false;
        float timeBase = 0;
        bool hasScaleA = false, hasScaleB = false;
        float scaleA = 0, scaleB = 0;
        bool hasMode = false;
        std::int32_t mode = 0;
        bool hasSlope = false;
        std::int32_t slope = 0;
        bool hasLevel = false;
        float level = 0;
        bool hasHoldOff = false;
        float holdOffSeconds = 0;
        bool showBChanged = false;
        bool showB = false;
        const NoteEvent* notes = nullptr;
        std::int32_t noteCount = 0;
    };

    void process(const Slice& slice, std::byte* record) noexcept;
    // Back to armed with the position at 0 and no hold-off, then one publish attempt, so that a
    // stopped oscilloscope leaves its last points in the record once the previous frame is taken.
    void restart(std::byte* record) noexcept;

    std::int32_t state() const noexcept { return state_; }
    std::int32_t pointStep() const noexcept { return step_; }

private:
    bool publish(std::byte* record) noexcept;
    void restartCapture() noexcept;
    bool triggers(bool noteOn) const noexcept;

    Point ringA_[points] = {};
    Point ringB_[points] = {};
    std::int64_t position_ = 0;    // 1/256 frame
    std::int64_t nextPoint_ = 256; // 1/256 frame
    std::int32_t step_ = 256;      // 1/256 frame
    float timeBase_ = 440.0f;
    std::int32_t state_ = 0;
    std::int32_t toCapture_ = 0;
    std::int32_t holdOffLength_ = 0; // frames
    std::int32_t holdOffRemaining_ = 0;
    std::int32_t write_ = 0; // ring index of the next point, both channels
    float minA_ = 0, maxA_ = 0, minB_ = 0, maxB_ = 0;
    float scaleA_ = 1.0f, scaleB_ = 1.0f;
    std::int32_t mode_ = 0;
    float level_ = 0;
    std::int32_t slope_ = 0;
    bool showB_ = true;
    bool restartMinMax_ = true;
};

} // namespace engine
