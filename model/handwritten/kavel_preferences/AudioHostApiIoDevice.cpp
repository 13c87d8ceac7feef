#include "kavel_preferences/AudioHostApiIoDevice.h"

#include "kavel_core/EngineObject.h"
#include "kavel_core/Transport.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/transport/TransportNode.h"

namespace kvl::preferences {

AudioHostApiIoDevice::AudioHostApiIoDevice(engine::Engine& engine)
    : engine_(engine), kavelEngine_(dynamic_cast<core::KavelEngine*>(&engine))
{
}

void AudioHostApiIoDevice::requestTransportStart(core::Transport& transport)
{
    transport.transportStarting();
}

void AudioHostApiIoDevice::postTransportAction(core::TransportNode& transport, std::int32_t code) noexcept
{
    if (transport.isPreviewTransport() || !kavelEngine_ || !transport.modelObject())
        return;
    kavelEngine_->commandQueue().postModelAction(transport.modelObject(), code, nullptr);
}

void AudioHostApiIoDevice::stopTransport(core::TransportNode& transport) noexcept
{
    transport.stopPlayback();
    postTransportAction(transport, transportStoppedAction);
}

void AudioHostApiIoDevice::startTransport(core::TransportNode& transport) noexcept
{
    transport.startPlayback();
    postTransportAction(transport, transportStartedAction);
}

} // namespace kvl::preferences
