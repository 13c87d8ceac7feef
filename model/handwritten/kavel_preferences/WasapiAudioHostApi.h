#pragma once

#include "kavel_preferences/WasapiAudioHostApiBase.h"

#include "olvest/core/managers/ObjectManager.h"

#include "engine/devices/wasapi/WasapiErrors.h"

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/WasapiEndpoints.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace olvest::core {
class EnumValue;
}

namespace kvl::preferences {

using engine::devices::throwWasapiError;
using engine::devices::wasapiErrorText;

// The model's value of an endpoint state; null for a state outside the four.
olvest::core::EnumValue* wasapiDeviceState(std::uint32_t state);

// The buffer sizes offered for an endpoint without the third audio-client interface: device periods
// in 100 ns units at `rate`; 0 first (the automatic choice), in the order built.
struct WasapiBufferSizes
{
    std::int32_t preferred = 0;
    std::vector<std::int32_t> sizes;
};
WasapiBufferSizes wasapiBufferSizes(std::int64_t defaultPeriod, std::int64_t minimumPeriod,
                                    std::uint32_t rate, bool exclusive);

class WasapiNotifications;

// The WASAPI host interface: one endpoint enumerator and one notification client for the process
// (replaced by every init), the capture and render endpoints listed to the application, endpoint
// and default changes reported as operations, an endpoint's channel count and buffer sizes read
// into the model device, and the device for the selected output endpoint. Without an endpoint
// provider init fails. Model thread; the notifications arrive on the provider's thread and only
// queue actions.
class WasapiAudioHostApi : public WasapiAudioHostApiBase
{
public:
    using WasapiAudioHostApiBase::WasapiAudioHostApiBase;
    // Unregisters the process-wide client when it is this interface's.
    ~WasapiAudioHostApi() override;

    void init() override;
    void deinit() override;
    void enumerateDevices() override;
    void readDeviceMetadata(AudioIoDevice* device) override;
    std::unique_ptr<engine::IoDevice> openDevice(engine::Engine& engine) override;
    void applyExclusiveMode(bool value) override;

    // The endpoint of the model device's identifier; throws through throwWasapiError.
    std::shared_ptr<base::core::WasapiEndpoint> findEndpoint(const AudioIoDevice& device);
    // The manager found at init (the notifications' and the device's queue), or null.
    olvest::core::ObjectManager* manager() const noexcept { return manager_.get(); }
    // Queues "audio_backend_died" with `reason` on the manager; any thread.
    void queueBackendDied(const base::core::String& reason);

private:
    void reportEndpoints(base::core::WasapiDataFlow flow);
    void reportEndpoint(base::core::WasapiEndpoint& endpoint, base::core::WasapiDataFlow flow);
    void reportDefault(base::core::WasapiDataFlow flow);

    base::core::SmartPtr<olvest::core::ObjectManager> manager_;
};

} // namespace kvl::preferences
