#pragma once

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>
#include <cstring>

namespace engine {

// The application's meter memory: a named shared block that the application creates and the
// engine maps at start, and into which the engine writes meters, its status, DSP load and render
// progress at byte offsets that the model assigns. The offsets come from outside the engine, so
// every access is checked against the mapping before anything is written.
//
// Opened once on the main thread before other threads start; the accessors may then be used from
// any thread (the layout decides who writes where).
class MeterMemory
{
public:
    static constexpr const char* defaultName = "tenvol-meter-mem";
    static constexpr std::uint64_t defaultSize = 0x8000000; // 128 MiB

    MeterMemory() noexcept = default;
    MeterMemory(const MeterMemory&) = delete;
    MeterMemory& operator=(const MeterMemory&) = delete;

    // Maps `size` bytes of the existing block. IOException with SharedMemory::open's message when
    // the block is missing or smaller than size, so that a short block fails here, at start, and
    // never as a bus error on a later write.
    void open(const base::core::String& name = defaultName, std::uint64_t size = defaultSize);

    bool isOpen() const noexcept { return base_ != nullptr; }
    std::uint64_t size() const noexcept { return size_; }

    // The `bytes` bytes at `offset`, or null when they do not lie wholly inside the mapping
    // (negative values included) or nothing is mapped.
    void* at(std::int64_t offset, std::int64_t bytes) const noexcept;
    // `count` values of T at `offset`; null as at() and also when offset is not aligned for T.
    template <typename T> T* cells(std::int64_t offset, std::int64_t count) const noexcept
    {
        if (count < 0 || count > INT64_MAX / static_cast<std::int64_t>(sizeof(T)) ||
            offset % static_cast<std::int64_t>(alignof(T)) != 0)
            return nullptr;
        return static_cast<T*>(at(offset, count * static_cast<std::int64_t>(sizeof(T))));
    }
    // Copies the bytes to `offset`; false, with nothing written, when they would not fit.
    bool write(std::int64_t offset, const void* data, std::int64_t bytes) const noexcept
    {
        void* target = at(offset, bytes);
        if (!target)
            return false;
        std::memcpy(target, data, static_cast<std::size_t>(bytes));
        return true;
    }

private:
    base::core::SmartPtr<base::core::SharedMemory> memory_;
    std::byte* base_ = nullptr;
    std::uint64_t size_ = 0;
};

} // namespace engine
