#pragma once

#include "engine/core/port/Event.h"
#include "engine/core/port/PortKind.h"

#include <cstddef>
#include <cstdint>

namespace engine {

// The timed events one event outport produces in a slice: count events of eventSize bytes each, in
// storage that is 16-byte aligned, zero-filled at creation and capacity × eventSize bytes rounded
// up to a multiple of 32. The event at index i lies at data + i × eventSize.
//
// The room is reserved when the buffer is built, from the port's declared capacity, and never
// grows: a push into a full buffer is refused, and the event is dropped and counted
// (droppedEvents), never written past the storage, so the slice path allocates nothing. Count and
// capacity are 16-bit: a buffer holds at most maxCapacity events.
//
// Written only by the processor owning the outport, read by the processors connected to it; the
// producer clears it at the start of its block. No locking.
class alignas(64) EventBufferBase
{
public:
    static constexpr std::int32_t maxCapacity = 0xFFFF;

    // A new empty buffer of the event type of an event or discrete-parameter kind (see the table in
    // PortKind.h); null for the audio kinds, "no port" and unknown codes. capacity is clamped to
    // 1 .. maxCapacity.
    static EventBufferBase* create(PortKind kind, std::int32_t capacity);

    EventBufferBase(const EventBufferBase&) = delete;
    EventBufferBase& operator=(const EventBufferBase&) = delete;
    virtual ~EventBufferBase();

    std::int32_t count() const noexcept { return count_; }
    std::int32_t capacity() const noexcept { return capacity_; }
    std::int32_t eventSize() const noexcept { return eventSize_; }
    // Bytes of storage.
    std::size_t storageSize() const noexcept { return storageBytes(capacity_, eventSize_); }
    std::byte* data() noexcept { return data_; }
    const std::byte* data() const noexcept { return data_; }
    std::uint32_t droppedEvents() const noexcept { return dropped_; }

    void clear() noexcept { count_ = 0; }
    // Keeps the first `count` events (count <= count()).
    void truncate(std::int32_t count) noexcept { count_ = static_cast<std::uint16_t>(count); }
    // Appends eventSize bytes; false when the buffer is full (the event is dropped and counted).
    bool pushBytes(const void* event) noexcept;

    static std::size_t storageBytes(std::int32_t capacity, std::int32_t eventSize) noexcept;

protected:
    EventBufferBase(std::int32_t eventSize, std::int32_t capacity);
    // Trades storage, room and events with `other` (of the same event size); allocates nothing.
    void swapStorage(EventBufferBase& other) noexcept;

private:
    std::uint16_t count_ = 0;
    std::uint16_t capacity_;
    std::uint16_t eventSize_;
    std::byte* data_;
    std::uint32_t dropped_ = 0;
};

// The buffer of one event type, with typed access.
template <typename T> class EventBuffer final : public EventBufferBase
{
public:
    explicit EventBuffer(std::int32_t capacity) : EventBufferBase(sizeof(T), capacity) {}

    T* events() noexcept { return reinterpret_cast<T*>(data()); }
    const T* events() const noexcept { return reinterpret_cast<const T*>(data()); }
    T& operator[](std::int32_t i) noexcept { return events()[i]; }
    const T& operator[](std::int32_t i) const noexcept { return events()[i]; }
    T* begin() noexcept { return events(); }
    T* end() noexcept { return events() + count(); }
    const T* begin() const noexcept { return events(); }
    const T* end() const noexcept { return events() + count(); }

    // Appends the event after the last one; false when the buffer is full and the event was
    // dropped.
    bool push(const T& event) noexcept { return pushBytes(&event); }

    // Trades storage, room and events with `other`: a buffer others hold by address takes a larger
    // room made elsewhere. Allocates and frees nothing.
    void swapStorage(EventBuffer& other) noexcept { EventBufferBase::swapStorage(other); }
};

} // namespace engine
