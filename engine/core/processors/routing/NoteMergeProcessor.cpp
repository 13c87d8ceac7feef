/*
 * Merges the note events of all inports into one stream per slice, using a heap of cursors, and
 * passes each event through emit(), which adds a note-off when a sounding key is struck again. The
 * output is rebuilt in each slice, while the set of held keys lives on between slices. No sort
 * follows the merge, so each input has to arrive in time order.
 */
#include "engine/core/processors/routing/NoteMergeProcessor.h"

#include <algorithm>
#include <array>
#include <utility>

namespace engine {

namespace {

constexpr std::int32_t mergeNoteOn = 0;
constexpr std::int32_t mergeNoteOff = 1;

struct MergeInput
{
    const NoteEvent* next;
    const NoteEvent* end;
    std::int32_t input;
};

// Time first; at equal times note-offs first; then the lower input.
bool takenBefore(const MergeInput& a, const MergeInput& b) noexcept
{
    if (a.next->time != b.next->time)
        return a.next->time < b.next->time;
    const bool aOff = a.next->kind == mergeNoteOff;
    const bool bOff = b.next->kind == mergeNoteOff;
    if (aOff != bOff)
        return aOff;
    return a.input < b.input;
}

void siftMergeDown(MergeInput* heap, std::int32_t size, std::int32_t i) noexcept
{
    for (;;) {
        const std::int32_t left = 2 * i + 1;
        if (left >= size)
            return;
        std::int32_t least = left;
        if (left + 1 < size && takenBefore(heap[left + 1], heap[left]))
            least = left + 1;
        if (!takenBefore(heap[least], heap[i]))
            return;
        std::swap(heap[least], heap[i]);
        i = least;
    }
}

std::int32_t mergeInputsOf(const ProcessorCreationRecord& record) noexcept
{
    return record.inputs.count;
}

} // namespace

NoteMergeProcessor::NoteMergeProcessor(const ProcessorCreationRecord& record,
                                       const ProcessorCreationParameters&)
    : NoteMergeProcessor(mergeInputsOf(record))
{
}

NoteMergeProcessor::NoteMergeProcessor(std::int32_t inputs, std::int32_t capacity)
    : inputCount_(std::clamp(inputs, 0, maxInputs)), output_(PortKind::note, capacity)
{
    // The array is made here and not in the initializer list because inputs_ is declared before
    // inputCount_ and would be initialized from an unset count. With no inputs one spare element
    // is allocated, which getInport() does not hand out.
    inputs_ = std::make_unique<EventInport[]>(std::size_t(std::max(inputCount_, 1)));
}

Inport* NoteMergeProcessor::getInport(std::int32_t port)
{
    return port >= 0 && port < inputCount_ ? &inputs_[std::size_t(port)] : nullptr;
}

ProcessFunction NoteMergeProcessor::getProcessFunction()
{
    return ProcessFunction::of<&NoteMergeProcessor::process>(this);
}

void NoteMergeProcessor::emit(EventBuffer<NoteEvent>& out, const NoteEvent& event) noexcept
{
    if (event.key < 0 || event.key >= 128) {
        out.push(event);
        return;
    }
    // This is a bitset reference, not a bool: the assignments below write through to held_, and a
    // plain bool would lose them.
    auto held = held_[std::size_t(event.key)];
    if (event.kind == mergeNoteOn) {
        if (held) {
            // Copying the note-on gives the added note-off the same time, key and velocity.
            NoteEvent off = event;
            off.kind = mergeNoteOff;
            out.push(off);
        }
        held = true;
    } else if (event.kind == mergeNoteOff) {
        // One bit stands for a key across all inputs, so the first note-off releases it even if
        // another input struck it as well; a note-off for a key not held is still passed on.
        held = false;
    }
    out.push(event);
}

void NoteMergeProcessor::process(const BlockContext&) noexcept
{
    auto& out = output_.writable<NoteEvent>();
    out.clear();
    std::array<MergeInput, maxInputs> heap;
    std::int32_t size = 0;
    for (std::int32_t i = 0; i < inputCount_; ++i) {
        const EventBufferBase* input = resolvedEventBuffer(inputs_[std::size_t(i)].source());
        if (!input || input->eventSize() != std::int32_t(sizeof(NoteEvent)) || input->count() == 0)
            continue;
        const auto* events = reinterpret_cast<const NoteEvent*>(input->data());
        heap[std::size_t(size++)] = {events, events + input->count(), i};
    }
    // A single input needs no heap but still goes through emit(), since it can strike a held key
    // again and the held set must follow it.
    if (size == 1) {
        for (const NoteEvent* e = heap[0].next; e != heap[0].end; ++e)
            emit(out, *e);
        return;
    }
    for (std::int32_t i = size / 2 - 1; i >= 0; --i)
        siftMergeDown(heap.data(), size, i);
    while (size > 0) {
        MergeInput& top = heap[0];
        emit(out, *top.next);
        // top refers to heap[0], so this moves the last cursor to the root before it is sifted
        // down.
        if (++top.next == top.end)
            top = heap[std::size_t(--size)];
        siftMergeDown(heap.data(), size, 0);
    }
}

} // namespace engine
