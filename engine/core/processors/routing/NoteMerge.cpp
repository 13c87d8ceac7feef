/*
 * Merges time-ordered note buffers by keeping one cursor per non-empty input in a binary min-heap
 * and repeatedly taking the earliest event. The merged run is appended behind whatever the output
 * already held, and a closing insertion sort brings the two together.
 */
#include "engine/core/processors/routing/NoteMerge.h"

#include <array>
#include <utility>

namespace engine {

namespace {

struct Cursor
{
    const NoteEvent* next;
    const NoteEvent* end;
    std::int32_t input; // ties go to the earlier input
};

bool before(const Cursor& a, const Cursor& b) noexcept
{
    return a.next->time != b.next->time ? a.next->time < b.next->time : a.input < b.input;
}

// Restores the heap below i, assuming both subtrees are already heaps; a size of 0 or 1 returns at
// once.
void siftDown(Cursor* heap, std::int32_t size, std::int32_t i) noexcept
{
    for (;;) {
        const std::int32_t left = 2 * i + 1;
        if (left >= size)
            return;
        std::int32_t least = left;
        if (left + 1 < size && before(heap[left + 1], heap[left]))
            least = left + 1;
        if (!before(heap[least], heap[i]))
            return;
        std::swap(heap[least], heap[i]);
        i = least;
    }
}

} // namespace

void sortNotesByTime(EventBuffer<NoteEvent>& buffer) noexcept
{
    NoteEvent* events = buffer.events();
    for (std::int32_t i = 1; i < buffer.count(); ++i) {
        if (events[i - 1].time <= events[i].time)
            continue;
        // The event is copied out because the shift overwrites its slot. Stopping at an equal time
        // keeps the sort stable: times 3, 5, 4 become 3, 4, 5.
        const NoteEvent event = events[i];
        std::int32_t j = i;
        for (; j > 0 && events[j - 1].time > event.time; --j)
            events[j] = events[j - 1];
        events[j] = event;
    }
}

void mergeNoteBuffers(EventBuffer<NoteEvent>& out, std::span<const EventBufferBase* const> inputs) noexcept
{
    std::array<Cursor, maxMergeInputs> heap;
    std::int32_t size = 0;
    const std::int32_t held = out.count();
    std::int32_t index = 0;
    for (const EventBufferBase* input : inputs) {
        if (index == maxMergeInputs)
            break;
        // Skipped inputs use up an index too, so the limit counts positions in the span, not
        // usable buffers.
        ++index;
        if (!input || input->eventSize() != std::int32_t(sizeof(NoteEvent)) || input->count() == 0)
            continue;
        const auto* events = reinterpret_cast<const NoteEvent*>(input->data());
        heap[std::size_t(size++)] = {events, events + input->count(), index};
    }
    if (size == 0)
        return;
    if (size == 1 && held == 0) {
        for (const NoteEvent* e = heap[0].next; e != heap[0].end; ++e)
            out.push(*e);
        sortNotesByTime(out);
        return;
    }
    for (std::int32_t i = size / 2 - 1; i >= 0; --i)
        siftDown(heap.data(), size, i);
    while (size > 0) {
        Cursor& top = heap[0];
        out.push(*top.next);
        // An exhausted cursor is replaced by the last one. For the final cursor this copies
        // heap[0] onto itself and leaves size 0, which siftDown accepts.
        if (++top.next == top.end)
            heap[0] = heap[std::size_t(--size)];
        siftDown(heap.data(), size, 0);
    }
    // The events out held stay first at equal times: one stable pass settles them (and any input
    // that was out of order) into the merged run.
    sortNotesByTime(out);
}

} // namespace engine
