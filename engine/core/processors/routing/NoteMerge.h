#pragma once

#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"

#include <cstdint>
#include <span>

namespace engine {

// Appends the note events of every input to `out` and leaves `out` in time order, events of equal
// time in input order and, within an input, in their own order (a stable merge). Inputs are each
// in time order as their producers write them: they are merged k ways through a small heap,
// O(n log k); an input out of order is still settled by a final insertion pass. Null inputs and
// inputs of another event size are passed over. At most maxInputs inputs are taken; events past
// the capacity of `out` are dropped and counted by the buffer. Never allocates.
//
// `out` keeps what it held before (the events already there count as one more input, placed
// first). Audio thread.
void mergeNoteBuffers(EventBuffer<NoteEvent>& out, std::span<const EventBufferBase* const> inputs) noexcept;

inline constexpr std::int32_t maxMergeInputs = 1024;

// Stable insertion sort by time: O(n) on a buffer in order, the few crossings settled in place.
void sortNotesByTime(EventBuffer<NoteEvent>& buffer) noexcept;

} // namespace engine
