/*
 * Gives an in-process plug-in instance its heap buffers and passes audio calls straight to it.
 * Start, process and stop each hold a Call, which counts itself in and is refused once shut_ is
 * set. shut sets that flag, then polls the count until it reaches zero or time runs out.
 */
#include "pluginhost/lib/LocalPluginAudioContext.h"

#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginInstance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace pluginhost {

LocalPluginAudioContext::LocalPluginAudioContext(PluginInstance& instance)
    : PluginAudioContext(instance.host().frameCapacity(), instance.getAudioInputCount(),
                         instance.getAudioOutputCount(), instance.getParameterCount()),
      instance_(&instance)
{
    layOutBuffers();
    std::memset(block(), 0, blockSize());
    // Comes after the zeroing, which would wipe the guards.
    writeGuards();
}

LocalPluginAudioContext::~LocalPluginAudioContext()
{
    std::free(memory_);
}

std::uint8_t* LocalPluginAudioContext::allocate(std::uint64_t size)
{
    // 33 bytes become 64; 0 stays 0, so the allocation below asks for at least 32.
    const std::uint64_t rounded = (size + 31) / 32 * 32;
    void* memory = std::aligned_alloc(16, std::size_t(std::max<std::uint64_t>(rounded, 32)));
    if (!memory)
        throw std::bad_alloc();
    if (memory_) {
        // Keeps the bytes that fit both sizes; pointers into the old block die with it.
        std::memcpy(memory, memory_, std::size_t(std::min(memorySize_, rounded)));
        std::free(memory_);
    }
    memory_ = memory;
    memorySize_ = rounded;
    return static_cast<std::uint8_t*>(memory_);
}

bool LocalPluginAudioContext::enter() noexcept
{
    // The count goes up before the flag is read, and shut sets the flag before it reads the count
    // (both sequentially consistent): either the call sees the flag, or shut sees the call.
    inside_.fetch_add(1, std::memory_order_seq_cst);
    if (shut_.load(std::memory_order_seq_cst)) {
        // Takes back the count just added; left up, it would hold shut until its limit.
        leave();
        return false;
    }
    return true;
}

// False leaves the flag set, so a later call can wait again.
bool LocalPluginAudioContext::shut(std::chrono::milliseconds limit) noexcept
{
    shut_.store(true, std::memory_order_seq_cst);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (inside_.load(std::memory_order_seq_cst) != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Reads the flag without counting in, so process has to check again.
std::int32_t LocalPluginAudioContext::claimBlock(bool)
{
    return isShut() ? hostLate : 0;
}

// A call inside the instance, left however it ends.
class LocalPluginAudioContext::Call
{
public:
    explicit Call(LocalPluginAudioContext& context) noexcept : context_(context), entered_(context.enter()) {}
    ~Call()
    {
        // A refused enter has already left; leaving again would take a count of 0 to -1, and shut
        // waits for exactly 0.
        if (entered_)
            context_.leave();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    explicit operator bool() const noexcept { return entered_; }

private:
    LocalPluginAudioContext& context_;
    bool entered_;
};

void LocalPluginAudioContext::startProcessing()
{
    if (const Call call{*this})
        instance_->startProcessing();
}

std::int32_t LocalPluginAudioContext::process(std::int32_t frameCount, bool inputActive, bool realtime)
{
    const Call call(*this);
    // The instance's call returns before the destructor leaves, so the count covers all of it.
    return call ? instance_->process(frameCount, inputActive, realtime) : hostLate;
}

void LocalPluginAudioContext::stopProcessing()
{
    if (const Call call{*this})
        instance_->stopProcessing();
}

} // namespace pluginhost
