#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/delay/Handover.h"
#include "engine/core/processors/delay/NoteDelayQueue.h"

#include <cstdint>
#include <memory>

namespace engine {

// Delays note events by a whole number of frames, the note counterpart of FixedDelayProcessor.
// At delay 0 the output is the input's outport itself. Events wait in a queue and leave, re-timed
// by the delay, in the slice their delayed frame falls into; the fraction of a frame is dropped.
//
// Ports: inport 0 note events; outport 0 a virtual outport linked to the input's source or to the
// own buffer (note events, capacity 32). What does not fit into the own buffer in one slice stays
// queued and leaves at the start of the next, never lost; an event whose delayed time has passed
// (the delay was made shorter) leaves at frame 0.
//
// The queue is built on the model thread and handed over in message 0 (delayArguments); the
// processor takes it when it has none, and what it lets go travels back with the message. At
// delay 0 a queue that still holds events stays until they have left, so that no note-off is lost.
// While the input is inactive its stale events are not taken (at delay 0 it passes through as it
// is); once nothing waits, the processor is not called and its output is empty.
class NotePdcDelayProcessor : public Processor
{
public:
    // {int32 delay, Handover<NoteDelayQueue> with an empty queue for a non-zero delay}.
    static constexpr std::int32_t delayMessage = 0;
    static constexpr std::int32_t outputCapacity = 32;

    NotePdcDelayProcessor(const ProcessorCreationRecord& record = {},
                          const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &virtual_ : nullptr; }
    Inport* getInport(std::int32_t port) override { return port == 0 ? &input_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    // A pass-through follows the new source.
    void inportConnected(std::int32_t) override { refreshProcessFunction(nullptr); }
    void inportDisconnected(std::int32_t) override { refreshProcessFunction(nullptr); }
    ProcessFunction getProcessFunction() override;

    // The arguments of a delay message (a negative delay counts as 0). Model thread.
    static Arguments* delayArguments(std::int32_t delay);
    // Sets the delay before the processor is reachable, building the queue here. Model thread.
    void initDelay(std::int32_t delay);
    // Sets the delay; a processor without a queue takes `*queue` for a non-zero delay (refused
    // and counted when there is none), and at delay 0 an empty queue goes back into `*queue`.
    // Queued events keep their times.
    void setDelay(std::int32_t delay, std::unique_ptr<NoteDelayQueue>* queue) noexcept;
    void setInputActive(bool active) noexcept;

    void process(const BlockContext& context) noexcept;
    // The events still waiting are forgotten.
    void reset() noexcept override
    {
        if (queue_)
            queue_->clear();
    }

    std::int32_t delay() const noexcept { return delay_; }
    bool inputActive() const noexcept { return inputActive_; }
    const NoteDelayQueue* queue() const noexcept { return queue_.get(); }
    std::uint32_t refusedDelays() const noexcept { return refusedDelays_; }

private:
    // Events wait, or may arrive to wait.
    bool delaying() const noexcept;

    EventInport input_;
    VirtualEventOutport virtual_;
    EventOutport own_;
    std::unique_ptr<NoteDelayQueue> queue_;
    std::int32_t delay_ = 0;
    bool inputActive_ = false;
    std::uint32_t refusedDelays_ = 0;
};

} // namespace engine
