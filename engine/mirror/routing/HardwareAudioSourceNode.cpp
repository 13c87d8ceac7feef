#include "engine/mirror/routing/HardwareAudioSourceNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/runtime/devices/IoDevice.h"

namespace kvl::core {

HardwareAudioSourceNode::HardwareAudioSourceNode(EngineObject* object, std::int32_t frames,
                                                 std::int32_t channels)
    : ComponentNode(object), output_(frames, channels)
{
}

void HardwareAudioSourceNode::readInput(engine::IoDevice& device, const engine::BlockContext& context)
{
    engine::AudioBuffer* buffer = output_.buffer();
    if (context.frames > buffer->frames)
        return;
    buffer->stride = buffer->channels;
    device.readInputs(buffer, routing_.data(), buffer->channels, context.frames, context.offset);
}

} // namespace kvl::core
