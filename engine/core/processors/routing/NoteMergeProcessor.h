#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/Inport.h"
#include "engine/core/port/SwappableEventOutport.h"

#include <bitset>
#include <cstdint>
#include <memory>

namespace engine {

// Merges up to maxInputs note streams into one, in time order, keeping the notes it lets through
// consistent: a note-on of a key that already sounds is preceded by a note-off of that key at the
// same time (with the note-on's velocity), so that a receiver never sees one key struck twice.
//
// At equal times a note-off goes before any other event, so that a key released and struck again
// at one instant ends before it starts; otherwise the input with the lower index goes first, and
// each input keeps its own order. An unconnected inport is an empty input.
//
// The held keys are 0 to 127; events of other keys pass unchanged and are not tracked. The output
// holds outputCapacity events, or the room its owner gives it (a small one until notes can reach
// the merge, then outputCapacity swapped in): events past the room are dropped and counted by the
// buffer.
//
// Ports: inports 0 .. n-1 note events; outport 0 note events. Audio thread after construction.
class NoteMergeProcessor : public Processor
{
public:
    static constexpr std::int32_t maxInputs = 128;
    static constexpr std::int32_t outputCapacity = 1024;

    // As many inputs as the record names (at most maxInputs).
    NoteMergeProcessor(const ProcessorCreationRecord& record,
                       const ProcessorCreationParameters& parameters = {});
    // `inputs` inputs, clamped to 0 .. maxInputs, and an output room of `capacity` events. Model
    // thread.
    explicit NoteMergeProcessor(std::int32_t inputs, std::int32_t capacity = outputCapacity);

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return inputCount_; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t) override { return true; }
    // Always present: the held-key set has to follow every slice.
    ProcessFunction getProcessFunction() override;

    void process(const BlockContext& context) noexcept;

    bool isHeld(std::int32_t key) const noexcept { return key >= 0 && key < 128 && held_[std::size_t(key)]; }
    const EventBuffer<NoteEvent>& output() const noexcept
    {
        return static_cast<const EventBuffer<NoteEvent>&>(*output_.buffer());
    }
    // The outport whose room the owner replaces (model thread while unreachable, or a swap).
    SwappableEventOutport& outputRoom() noexcept { return output_; }

private:
    void emit(EventBuffer<NoteEvent>& out, const NoteEvent& event) noexcept;

    std::unique_ptr<EventInport[]> inputs_;
    std::int32_t inputCount_;
    SwappableEventOutport output_;
    std::bitset<128> held_;
};

} // namespace engine
