#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/port/Event.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

template <typename T> class EventBuffer;

// Base of the processors that pass a note stream through while transforming or filtering its
// notes. Each event is dispatched by kind; note-ons go through a transform that subclasses
// override and are filtered by key and velocity range; the key every passed note-on became is
// remembered, so that its note-off and per-note expressions follow it even when the transform has
// changed since. Kind 7 passes untouched (through its own transform); expressions of keys that
// never passed are dropped, kind 8 passes anyway.
//
// Ports from the creation record: inport 0 note events (required), outport 0 note events. The key
// map holds at most `keyMapCapacity` pairs, reserved at construction: a note-on that finds it full
// is dropped (its note-off then finds no pair), so processing never allocates.
class NoteFilterProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t keyMapCapacity = 128;

    NoteFilterProcessor(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    // Clears outport 0, then filters every event of inport 0 in order.
    void processEvents(const BlockContext& context);
    // Every passed note forgotten without a note-off (the key map emptied, its room kept).
    void reset() noexcept override { keyMap_.clear(); }

    // Appends the pair (duplicates allowed); false when the map is full.
    bool addKeyMapping(std::int32_t incoming, std::int32_t output);
    // Removes the first pair of this incoming key, keeping the order of the others.
    void removeKeyMapping(std::int32_t incoming);
    // A copy with the key of the first pair of its incoming key (unchanged when none), masked to
    // 7 bits.
    NoteEvent mapKey(const NoteEvent& event) const noexcept;

    void setKeyRange(std::int32_t minimum, std::int32_t maximum) noexcept { keyRange_ = {minimum, maximum}; }
    void setVelocityRange(std::int32_t minimum, std::int32_t maximum) noexcept
    {
        velocityRange_ = {minimum, maximum};
    }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& keyMap() const noexcept { return keyMap_; }

protected:
    virtual void filterEvent(const NoteEvent& event);
    virtual void noteOn(const NoteEvent& event);
    virtual void noteOff(const NoteEvent& event);
    virtual void expression(const NoteEvent& event);
    virtual void passThrough(const NoteEvent& event);
    virtual NoteEvent transformNoteOn(const NoteEvent& event) { return event; }
    virtual NoteEvent transformNoteOff(const NoteEvent& event) { return mapKey(event); }
    virtual NoteEvent transformPassThrough(const NoteEvent& event) { return event; }
    virtual NoteEvent transformExpression(const NoteEvent& event) { return mapKey(event); }

    bool hasMapping(std::int32_t incoming) const noexcept;
    void emit(const NoteEvent& event) noexcept;

    std::vector<std::pair<std::int32_t, std::int32_t>> keyMap_;
    std::pair<std::int32_t, std::int32_t> keyRange_{0, 127};
    std::pair<std::int32_t, std::int32_t> velocityRange_{0, 127};
    EventBuffer<NoteEvent>* out_ = nullptr;
};

} // namespace engine
