/*
 * Gives preference devices a way to report transport actions to the model through the engine's
 * command queue.
 */
#include "kavel_preferences/AudioHostApiIoDevice.h"

#include "kavel_core/EngineObject.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/transport/TransportNode.h"

namespace kvl::preferences {

// The cast yields null for an engine of another kind, and postTransportAction then posts nothing.
AudioHostApiIoDevice::AudioHostApiIoDevice(engine::Engine& engine)
    : engine_(engine), kavelEngine_(dynamic_cast<core::KavelEngine*>(&engine))
{
}

void AudioHostApiIoDevice::postTransportAction(core::TransportNode& transport, std::int32_t code) noexcept
{
    if (transport.isPreviewTransport() || !kavelEngine_ || !transport.modelObject())
        return;
    kavelEngine_->commandQueue().postAction(transport.modelObject(), code);
}

} // namespace kvl::preferences
