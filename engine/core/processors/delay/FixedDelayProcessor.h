#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/processors/delay/DelayLine.h"
#include "engine/core/processors/delay/Handover.h"
#include "engine/core/processors/routing/ForwardedOutput.h"

#include <cstdint>
#include <memory>

namespace engine {

// Delays audio by a whole number of frames so that parallel paths of different latency stay in
// time. At delay 0 the output is the input's outport itself (no copy). Told whether its input is
// active: after the input goes quiet it runs exactly as long as the line still holds sound (the
// line then takes silence, not the inactive source's stale buffer); at the start of the slice after
// the last one it stops being called and its output is the shared silence.
//
// Ports: inport 0 audio; outport 0 a virtual outport linked to the input's source, the own buffer
// or silence. The own buffer holds block size << rate shift frames of the record's output channel
// count.
//
// Delay lines are built on the model thread and handed over in message 0 (delayArguments); the
// line the processor lets go travels back in the same message and is freed on the model thread.
class FixedDelayProcessor : public Processor
{
public:
    // {int32 delay, Handover<DelayLine> with the line for it}.
    static constexpr std::int32_t delayMessage = 0;

    FixedDelayProcessor(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &output_.virtualPort : nullptr;
    }
    Inport* getInport(std::int32_t port) override { return port == 0 ? &input_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    // The delay routine while the input is active or the line still holds sound; otherwise none,
    // with the output linked to silence.
    ProcessFunction getProcessFunction() override;

    // The arguments of a delay message: the delay (a negative one counts as 0) and a fresh line
    // for it of the channel count (none for 0). Model thread.
    static Arguments* delayArguments(std::int32_t delay, std::int32_t channels);
    // Sets the delay before the processor is reachable, building the line here. A delay beyond ten
    // minutes at the processor's rate (one read with a document, past every hook) is refused and
    // counted, and no line is built for it. Model thread.
    void initDelay(std::int32_t delay);
    // Sets the delay with the line the model thread built for it, swapping the old line into
    // `*line` (to be freed there). A non-zero delay without a matching line is refused (counted)
    // and changes nothing; a negative delay counts as 0.
    void setDelay(std::int32_t delay, std::unique_ptr<DelayLine>* line) noexcept;
    void setInputActive(bool active) noexcept;

    void process(const BlockContext& context) noexcept;
    // The line back to silence (what is left to flush then flushes silence).
    void reset() noexcept override
    {
        if (line_)
            line_->clear();
    }

    std::int32_t delay() const noexcept { return delay_; }
    std::int32_t channels() const noexcept { return output_.channels(); }
    std::int32_t remaining() const noexcept { return remaining_; }
    bool inputActive() const noexcept { return inputActive_; }
    std::uint32_t refusedDelays() const noexcept { return refusedDelays_; }

private:
    AudioInport input_;
    ForwardedOutput output_;
    std::unique_ptr<DelayLine> line_;
    std::int32_t delay_ = 0;
    std::int32_t maxDelay_; // frames at the processor's rate: maxDelayFrames of the engine's
    std::int32_t remaining_ = 0;
    bool inputActive_ = false;
    std::uint32_t refusedDelays_ = 0;
};

} // namespace engine
