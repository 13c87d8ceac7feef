/*
 * Turns each block's pitch into ticks timed in 1/256 of a frame. A constant pitch is worked out
 * once for the whole block, while a varying one is converted and stepped frame by frame. Both
 * paths carry the same accumulator into the next block, so tick spacing does not depend on block
 * boundaries.
 */
#include "engine/core/processors/events/TimerProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

#include <algorithm>
#include <cmath>

namespace engine {

TimerProcessor::TimerProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters)
    : rate_(float(record.format.sampleRate << record.rateShift))
{
    createPorts(record, parameters);
    supported_ = inportCount() == 1 && outportCount() == 1 && record.outputs.kinds[0] == PortKind::trigger;
}

ProcessFunction TimerProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&TimerProcessor::process>(this) : ProcessFunction{};
}

float TimerProcessor::frequencyOf(float pitch) const noexcept
{
    // The factor is 1/12, so 12 notes up double the frequency: pitch 81 gives 880 Hz.
    const float f = 440.0f * std::exp2((pitch - 69) * 0.0833333358f);
    // Above half the rate a tick would be due more than once a frame; NaN gives no ticks.
    return f > 0 ? std::min(f, rate_ * 0.5f) : 0.0f;
}

void TimerProcessor::process(const BlockContext& context)
{
    EventBufferBase& out = static_cast<EventOutport&>(*outports_[0]).writableBuffer();
    out.clear();
    const AudioBuffer& pitch = *audioInputOf(inports_[0].get());
    const std::int32_t frames = context.frames;
    float accumulator = accumulator_;
    if (pitch.isConstant()) {
        const float f = frequencyOf(pitch.data()[0]);
        // At a rate of 48000 and 480 Hz, 480 frames span 230400: ticks fall at frames 0, 100, 200,
        // 300 and 400, and 9600 is left, which is frame 20 of the next block. At frequency 0 the
        // loop does not run, so nothing is divided by zero.
        const float span = float(frames) * f;
        while (accumulator < span) {
            const Event tick{std::int32_t(accumulator / f * 256)};
            out.pushBytes(&tick);
            accumulator += rate_;
        }
        accumulator -= span;
    } else {
        for (std::int32_t i = 0; i < frames; ++i) {
            const float f = frequencyOf(monoAt(pitch, i));
            while (accumulator < f) {
                const Event tick{std::int32_t(accumulator / f * 256 + float(i) * 256)};
                out.pushBytes(&tick);
                accumulator += rate_;
            }
            accumulator -= f;
        }
    }
    accumulator_ = accumulator;
}

} // namespace engine
