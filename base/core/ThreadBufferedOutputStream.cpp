/*
 * Each thread appends to its own vector in a shared table, and a vector leaves the table under the
 * lock before its bytes go to the inner stream outside it. An entry lasts from a thread's first
 * write to its next hand-over. close sends only the caller's bytes, so other writers must flush
 * before it.
 */
#include "base/core/ThreadBufferedOutputStream.h"

#include "base/core/MutexLock.h"

#include <atomic>

namespace base::core {

namespace {

std::uint64_t threadKey()
{
    static std::atomic<std::uint64_t> nextKey{1};
    // Relaxed order is enough: the atomic add alone makes the numbers unique, and no other data is
    // published through them.
    thread_local const std::uint64_t key = nextKey.fetch_add(1, std::memory_order_relaxed);
    return key;
}

} // namespace

ThreadBufferedOutputStream::ThreadBufferedOutputStream(const SmartPtr<OutputStream>& inner)
    : OutputStream(&inner->getEncoding()), inner_(inner)
{
}

void ThreadBufferedOutputStream::write(const void* buffer, std::uint64_t count)
{
    // Keeps an empty write from leaving an empty entry in the table.
    if (count == 0)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> overflow;
    {
        MutexLock lock(lock_);
        const auto own = buffers_.try_emplace(threadKey()).first;
        own->second.insert(own->second.end(), bytes, bytes + count);
        // Tested after the append, so a hand-over may exceed the limit: 65000 bytes held plus 1000
        // go out as one write of 66000.
        if (own->second.size() >= overflowSize) {
            overflow.swap(own->second);
            buffers_.erase(own);
        }
    }
    if (!overflow.empty())
        handOver(overflow);
}

bool ThreadBufferedOutputStream::isBinary() const
{
    return inner_->isBinary();
}

void ThreadBufferedOutputStream::setEncoding(const TextEncoding* encoding)
{
    OutputStream::setEncoding(encoding);
    inner_->setEncoding(encoding);
}

void ThreadBufferedOutputStream::flush()
{
    const std::vector<std::uint8_t> bytes = takeOwnBytes();
    if (!bytes.empty())
        handOver(bytes);
    inner_->flush();
}

void ThreadBufferedOutputStream::close()
{
    flush();
    inner_->close();
}

std::vector<std::uint8_t> ThreadBufferedOutputStream::takeOwnBytes()
{
    std::vector<std::uint8_t> bytes;
    MutexLock lock(lock_);
    const auto own = buffers_.find(threadKey());
    if (own != buffers_.end()) {
        bytes.swap(own->second);
        buffers_.erase(own);
    }
    return bytes;
}

void ThreadBufferedOutputStream::handOver(const std::vector<std::uint8_t>& bytes)
{
    inner_->write(bytes.data(), bytes.size());
}

} // namespace base::core
