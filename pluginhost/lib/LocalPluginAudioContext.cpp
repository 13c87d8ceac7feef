#include "pluginhost/lib/LocalPluginAudioContext.h"

#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginInstance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pluginhost {

LocalPluginAudioContext::LocalPluginAudioContext(PluginInstance& instance)
    : PluginAudioContext(instance.host().frameCapacity(), instance.getAudioInputCount(),
                         instance.getAudioOutputCount(), instance.getParameterCount()),
      instance_(&instance)
{
    layOutBuffers();
    std::memset(block(), 0, blockSize());
    writeGuards();
}

LocalPluginAudioContext::~LocalPluginAudioContext()
{
    std::free(memory_);
}

std::uint8_t* LocalPluginAudioContext::allocate(std::uint64_t size)
{
    const std::uint64_t rounded = (size + 31) / 32 * 32;
    void* memory = std::aligned_alloc(16, std::size_t(std::max<std::uint64_t>(rounded, 32)));
    if (!memory)
        throw std::bad_alloc();
    if (memory_) {
        std::memcpy(memory, memory_, std::size_t(std::min(memorySize_, rounded)));
        std::free(memory_);
    }
    memory_ = memory;
    memorySize_ = rounded;
    return static_cast<std::uint8_t*>(memory_);
}

void LocalPluginAudioContext::startProcessing()
{
    instance_->startProcessing();
}

std::int32_t LocalPluginAudioContext::process(std::int32_t frameCount, bool inputActive, bool realtime)
{
    return instance_->process(frameCount, inputActive, realtime);
}

void LocalPluginAudioContext::stopProcessing()
{
    instance_->stopProcessing();
}

} // namespace pluginhost
