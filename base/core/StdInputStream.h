#pragma once

#include "base/core/InputStream.h"

#include <cstdint>
#include <vector>

namespace base::core {

// The process's standard input, seen as a stream of UTF-16 little-endian units (its encoding): the
// UTF-8 that arrives on the descriptor is decoded and handed out as UTF-16; bytes that are not
// UTF-8 become U+FFFD. One thread at a time.
class StdInputStream final : public InputStream
{
public:
    // descriptor: 0 for the standard input (any readable descriptor in tests); not owned.
    explicit StdInputStream(int descriptor) noexcept;

    // What is ready without waiting, up to count bytes; when nothing is, waits for input. 0 at the
    // end of the input. IOException "Error reading from stream".
    std::uint64_t read(void* buffer, std::uint64_t count) override;

private:
    // Reads once from the descriptor and decodes what arrived; false at the end of the input.
    bool fill();

    int descriptor_;
    bool ended_ = false;
    std::vector<std::uint8_t> undecoded_; // the start of a UTF-8 sequence still incomplete
    std::vector<std::uint8_t> ready_;     // UTF-16 LE bytes not yet handed out
    std::size_t readyPosition_ = 0;
};

} // namespace base::core
