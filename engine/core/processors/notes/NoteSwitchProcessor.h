#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/processors/notes/NoteTracker.h"

#include <cstdint>

namespace engine {

// Selects one of two note streams by a discrete boolean (true selects the second) without leaving
// a note hanging: whenever the selection changes or a source is connected, every key it let sound
// is closed with a note-off at the slice's start. The whole slice follows the selection at its end;
// a switch inside the slice is not sample-accurate.
//
// Ports from the creation record, in this order: inport 0 note events (source A), inport 1 note
// events (source B), inport 2 the selection (discrete boolean); outport 0 note events. Every inport
// may stay unconnected.
class NoteSwitchProcessor : public DynamicPortsProcessor
{
public:
    NoteSwitchProcessor(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters = {});

    bool isReady() override { return true; }
    bool isInportOptional(std::int32_t) override { return true; }
    // A new source for A or B: everything sounding is released at the next slice.
    void inportConnected(std::int32_t port) override;
    void inportDisconnected(std::int32_t) override {}
    ProcessFunction getProcessFunction() override;

    // Whether the path behind source B must run: keys sound, a connection or the selection
    // changed, or B is selected.
    bool isSecondInputInUse() const noexcept;

    void process(const BlockContext& context) noexcept;
    // Every key it let sound forgotten without a note-off.
    void reset() noexcept override
    {
        tracker_.clear();
        connectionChanged_ = false;
    }

    const NoteTracker& tracker() const noexcept { return tracker_; }

private:
    NoteTracker tracker_;
    bool connectionChanged_ = false;
};

} // namespace engine
