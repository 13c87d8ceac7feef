#pragma once

#include "base/core/Mutex.h"
#include "base/core/OutputStream.h"

#include <cstdio>

namespace base::core {

// The process's standard output or standard error, seen as a stream of UTF-16 little-endian
// units: each write hands its units to the C library's stream as UTF-8, under a lock, so the bytes
// of one write never mix with another thread's. A surrogate pair split between two writes is
// joined; a lone surrogate becomes U+FFFD. The console stream belongs to the process and is never
// closed here.
class StdOutputStream final : public OutputStream
{
public:
    // console: stdout or stderr (any stdio stream in tests).
    explicit StdOutputStream(std::FILE* console) noexcept;
    StdOutputStream(const StdOutputStream&) = delete;
    StdOutputStream& operator=(const StdOutputStream&) = delete;

    // count / 2 units; a last odd byte is dropped. IOException "Error writing data" when the
    // console stream reports an error.
    void write(const void* buffer, std::uint64_t count) override;
    // Hands the C library's buffer to the system; takes no lock.
    void flush() override;

private:
    std::FILE* console_;
    Mutex lock_;
    std::uint16_t pendingHighSurrogate_ = 0; // the first half of a pair whose second half is due
};

} // namespace base::core
