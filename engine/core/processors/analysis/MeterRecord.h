#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine::meter_record {

// The records of the analysis meters are bytes of the meter memory at offsets that the application
// chooses, so a value may lie at any alignment: every access copies bytes (a plain store or load of
// the value's width, which is what the application reads concurrently). `record` is the first byte
// of a record that the caller has checked to fit the mapping.

template <typename T> inline void store(std::byte* record, std::int32_t at, T value) noexcept
{
    std::memcpy(record + at, &value, sizeof value);
}

template <typename T> inline T load(const std::byte* record, std::int32_t at) noexcept
{
    T value;
    std::memcpy(&value, record + at, sizeof value);
    return value;
}

} // namespace engine::meter_record
