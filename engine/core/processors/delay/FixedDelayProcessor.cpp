#include "engine/core/processors/delay/FixedDelayProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"

#include <algorithm>

namespace engine {

FixedDelayProcessor::FixedDelayProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters&)
    : output_(record),
      maxDelay_(maxDelayFrames(record.format.sampleRate) << std::clamp(record.rateShift, 0, 2))
{
    output_.passSilence();
}

Arguments* FixedDelayProcessor::delayArguments(std::int32_t delay, std::int32_t channels)
{
    delay = std::max(delay, 0);
    auto* arguments = Arguments::withInt32(delay);
    arguments->appendOwnedObject(
        new Handover<DelayLine>(delay > 0 ? makeDelayLine(delay, channels) : nullptr));
    return arguments;
}

void FixedDelayProcessor::initDelay(std::int32_t delay)
{
    delay = std::max(delay, 0);
    if (delay > maxDelay_) {
        ++refusedDelays_;
        return;
    }
    std::unique_ptr<DelayLine> line = delay > 0 ? makeDelayLine(delay, channels()) : nullptr;
    setDelay(delay, &line);
}

void FixedDelayProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId != delayMessage || !arguments || arguments->count() < 1 ||
        arguments->tag(0) != Arguments::Tag::int32)
        return;
    auto* handover = Handover<DelayLine>::in(arguments, 1);
    setDelay(arguments->int32At(0), handover ? &handover->object : nullptr);
}

void FixedDelayProcessor::setDelay(std::int32_t delay, std::unique_ptr<DelayLine>* line) noexcept
{
    delay = std::max(delay, 0);
    if (delay == delay_)
        return;
    if (delay > 0 && !(line && *line && (*line)->delay() == delay && (*line)->channels() == channels())) {
        ++refusedDelays_;
        return;
    }
    delay_ = delay;
    // Without a way back the old line stays here, unused, until the next handover or the end.
    if (line)
        line_.swap(*line);
    refreshProcessFunction(nullptr);
}

void FixedDelayProcessor::setInputActive(bool active) noexcept
{
    if (active == inputActive_)
        return;
    inputActive_ = active;
    refreshProcessFunction(nullptr);
}

ProcessFunction FixedDelayProcessor::getProcessFunction()
{
    if (inputActive_ || remaining_ > 0)
        return ProcessFunction::of<&FixedDelayProcessor::process>(this);
    output_.passSilence();
    return {};
}

void FixedDelayProcessor::process(const BlockContext& context) noexcept
{
    // The line was flushed in the previous slice, whose readers still read the own buffer: from
    // this slice on the output is silence and the parent stops calling.
    if (!inputActive_ && remaining_ <= 0) {
        refreshProcessFunction(nullptr);
        return;
    }
    if (delay_ != 0) {
        output_.useOwn();
        // An inactive source is not processed and its buffer is stale: the line takes silence.
        const AudioBuffer& in = inputActive_ ? *output_.input(input_) : *output_.silent().buffer();
        line_->process(in, output_.buffer(), context.frames);
    } else if (inputActive_) {
        output_.passThrough(input_);
    } else {
        output_.passSilence();
    }
    remaining_ = inputActive_ ? delay_ : remaining_ - context.frames;
}

} // namespace engine
