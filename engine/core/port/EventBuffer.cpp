/*
 * Keeps events of differing types as raw bytes in one fixed block of zeroed memory. The port kind
 * picks the event type, whose size and the clamped capacity fix the room at construction; pushes
 * then fill it by copying until it is full. The block comes from calloc and so must go back
 * through free, whichever buffer holds it after a swap.
 */
#include "engine/core/port/EventBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace engine {

namespace {

// calloc's blocks are aligned for any fundamental type, which covers the 16 bytes promised.
static_assert(alignof(std::max_align_t) >= 16);

// Zeroed storage from calloc rather than new and memset: memory fresh from the system is zero
// already, and calloc leaves it untouched, so a large document's rooms cost neither the clearing
// nor the page faults of writing them until a slice first fills them.
std::byte* allocateStorage(std::size_t bytes)
{
    auto* storage = static_cast<std::byte*>(std::calloc(bytes, 1));
    if (!storage)
        throw std::bad_alloc();
    return storage;
}

template <typename T> EventBufferBase* make(std::int32_t capacity)
{
    return new EventBuffer<T>(capacity);
}

} // namespace

std::size_t EventBufferBase::storageBytes(std::int32_t capacity, std::int32_t eventSize) noexcept
{
    // Adding 31 before the division rounds up: 3 events of 12 bytes take 36 bytes, and 67 / 32 *
    // 32 gives 64.
    const auto bytes = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(eventSize);
    return (bytes + 31) / 32 * 32;
}

// The storage is sized from capacity_, which is declared before data_ and so already clamped: a
// request for 0 events gets room for 1.
EventBufferBase::EventBufferBase(std::int32_t eventSize, std::int32_t capacity)
    : capacity_(static_cast<std::uint16_t>(std::clamp(capacity, 1, maxCapacity))),
      eventSize_(static_cast<std::uint16_t>(eventSize)),
      data_(allocateStorage(storageBytes(capacity_, eventSize)))
{
}

EventBufferBase::~EventBufferBase()
{
    std::free(data_);
}

// The event size is not traded, hence the need for equal sizes, and each buffer keeps its own drop
// tally. Event pointers taken earlier follow the storage into the other buffer.
void EventBufferBase::swapStorage(EventBufferBase& other) noexcept
{
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
    std::swap(data_, other.data_);
}

bool EventBufferBase::pushBytes(const void* event) noexcept
{
    if (count_ == capacity_) {
        ++dropped_;
        return false;
    }
    // The copy reads eventSize_ bytes whatever the caller's type, so the argument must be a whole
    // record; with 32-byte events the third lands at byte 64.
    std::memcpy(data_ + static_cast<std::size_t>(count_) * eventSize_, event, eventSize_);
    ++count_;
    return true;
}

// The caller owns the result and must allow for null. Some kinds share a record type, so the kind
// cannot be told back from the buffer.
EventBufferBase* EventBufferBase::create(PortKind kind, std::int32_t capacity)
{
    switch (kind) {
    case PortKind::trigger:
        return make<Event>(capacity);
    case PortKind::floatValue:
        return make<FloatEvent>(capacity);
    case PortKind::floatPair:
        return make<ArrayEvent<float, 2>>(capacity);
    case PortKind::midi:
        return make<MidiEvent>(capacity);
    case PortKind::note:
        return make<NoteEvent>(capacity);
    case PortKind::intValue:
    case PortKind::intParameter:
        return make<IntEvent>(capacity);
    case PortKind::noteTrigger:
        return make<NoteTriggerEvent>(capacity);
    case PortKind::doublePair:
        return make<ArrayEvent<double, 2>>(capacity);
    case PortKind::doubleFive:
        return make<ArrayEvent<double, 5>>(capacity);
    case PortKind::interpolatedAutomation:
        return make<InterpolatedAutomationEvent<double>>(capacity);
    case PortKind::intAutomation:
        return make<AutomationEvent<int>>(capacity);
    case PortKind::boolAutomation:
        return make<AutomationEvent<bool>>(capacity);
    case PortKind::clip:
    case PortKind::clipLane:
        return make<ClipEvent>(capacity);
    case PortKind::sequencerNote:
        return make<SequencerNoteEvent>(capacity);
    case PortKind::boolParameter:
        return make<BoolEvent>(capacity);
    case PortKind::biquadParameter:
        return make<BiquadEvent>(capacity);
    case PortKind::pointerParameter:
        // The pointee type is dropped here; the record only carries the address, and its reader
        // has to know the type.
        return make<PointerEvent<void>>(capacity);
    default:
        return nullptr;
    }
}

} // namespace engine
