#pragma once

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

#include <bit>
#include <cstdint>
#include <cstring>

// The plug-in host protocol's own integers: raw little-endian bytes on both word sizes, whatever
// the stream's byte-order mode (which applies only to the string header).
namespace pluginhost::wire {

static_assert(std::endian::native == std::endian::little, "the protocol writes machine-order integers");

inline void writeInt32(base::core::OutputStream& out, std::int32_t value)
{
    out.write(&value, sizeof value);
}

// The same bytes into a command being built in place (the audio thread's, which writes it whole).
inline void putInt32(std::uint8_t* at, std::int32_t value) noexcept
{
    std::memcpy(at, &value, sizeof value);
}

inline void writeInt64(base::core::OutputStream& out, std::int64_t value)
{
    out.write(&value, sizeof value);
}

inline void writeFloat(base::core::OutputStream& out, float value)
{
    out.write(&value, sizeof value);
}

inline void writeBool(base::core::OutputStream& out, bool value)
{
    out.writeByte(value ? 1 : 0);
}

inline std::int32_t readInt32(base::core::InputStream& in)
{
    return in.readInt32Native();
}

inline std::int64_t readInt64(base::core::InputStream& in)
{
    return in.readInt64Native();
}

inline float readFloat(base::core::InputStream& in)
{
    return in.readFloatNative();
}

// IOException "Unexpected value for bool" for a byte other than 0 and 1.
inline bool readBool(base::core::InputStream& in)
{
    return in.readBool();
}

// A count read from outside, refused before anything is allocated for it: IOException
// "Invalid <what> count in plug-in host message: " and the count when it exceeds limit. Zero and
// negative counts give 0.
std::int32_t readCount(base::core::InputStream& in, std::int32_t limit, const char* what);

} // namespace pluginhost::wire
