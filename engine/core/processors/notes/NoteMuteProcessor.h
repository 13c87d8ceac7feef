#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/notes/NoteTracker.h"

#include <cstdint>

namespace engine {

// Lets a note stream through or blocks it by a discrete boolean gate (true opens it; invert
// reverses that) without leaving a note hanging: closing the gate, or connecting a new source,
// closes every key it let sound with a note-off at the slice's start. An unconnected gate is open.
//
// Ports: inport 0 note events, inport 1 the gate; outport 0 note events (own buffer, capacity 32).
class NoteMuteProcessor : public Processor
{
public:
    // {bool invert}.
    static constexpr std::int32_t invertMessage = 0;
    static constexpr std::int32_t outputCapacity = 32;

    NoteMuteProcessor(const ProcessorCreationRecord& record = {},
                      const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 2; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t) override { return true; }
    void inportConnected(std::int32_t port) override;
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;

    void setInvert(bool invert) noexcept { invert_ = invert; }
    // Every key it let sound is closed at the start of the next slice (the owner was reset or
    // switched off).
    void releaseAtNextSlice() noexcept { connectionChanged_ = true; }
    void process(const BlockContext& context) noexcept;
    // Every key it let sound forgotten without a note-off (an owner whose notes went on to
    // something that keeps them, such as a plug-in, calls releaseAtNextSlice instead).
    void reset() noexcept override
    {
        tracker_.clear();
        connectionChanged_ = false;
    }

    const NoteTracker& tracker() const noexcept { return tracker_; }

private:
    EventInport input_;
    DiscreteParameterInport gate_;
    EventOutport output_;
    NoteTracker tracker_;
    bool invert_ = false;
    bool connectionChanged_ = false;
};

} // namespace engine
