#include "kavel_preferences/AsioAudioHostApi.h"

#include "kavel_preferences/AudioDeviceBinding.h"
#include "kavel_preferences/AudioIoDevice.h"
#include "kavel_preferences/SelectableAudioDeviceState.h"

#include "engine/devices/asio/ASIOIoDevice.h"
#include "engine/devices/asio/AsioDriverRegistry.h"

#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/objects/TreeManager.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <vector>

namespace kvl::preferences {

using engine::devices::AsioDriver;
using engine::devices::AsioDriverInfo;
using engine::devices::AsioDriverRegistry;
using engine::devices::ASIOIoDevice;
using engine::devices::asioOk;
using engine::devices::asioSucceeded;

namespace {

// The driver's reset request, run on the model thread: the device of the process then, if any.
class AsioResetAction final : public olvest::core::ObjectManagerAction
{
public:
    void run(olvest::core::ObjectManager*) override
    {
        if (ASIOIoDevice* device = ASIOIoDevice::current())
            device->restart();
    }
};

// The rates a driver is asked about, in the order they are listed.
constexpr double probedRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// Runs body on the driver of the device's identifier (nothing when it cannot be had, or while a
// device of another driver exists), then releases the driver if it was loaded only for this.
template <class Body> void withDriverOf(AudioIoDevice* device, Body body)
{
    if (!device)
        return;
    AsioDriverRegistry& registry = AsioDriverRegistry::instance();
    bool loadedNow = false;
    if (!registry.ensureDriverLoaded(device->getIdentifier(), loadedNow))
        return;
    body(registry.driver());
    if (loadedNow)
        registry.removeCurrentDriver();
}

} // namespace

void AsioAudioHostApi::init()
{
    initialised_ = true;
    if (AudioIoDevice* device = getSelectedAudioDevice())
        readDeviceMetadata(device);
}

void AsioAudioHostApi::enumerateDevices()
{
    AsioDriverRegistry& registry = AsioDriverRegistry::instance();
    beginAddingSelectableDevicesFromEngine();
    for (std::int32_t i = 0; i < registry.driverCount(); ++i) {
        const base::core::String name = registry.driverName(i);
        const base::core::String identifier = registry.driverIdentifier(i);
        addSelectableDeviceFromEngine(name, identifier, &SelectableAudioDeviceState::values[0], name,
                                      identifier, base::core::String(""));
    }
    finishAddingSelectableDevicesFromEngine();
}

void AsioAudioHostApi::readDeviceMetadata(AudioIoDevice* device)
{
    withDriverOf(device, [device](AsioDriver& driver) {
        std::int32_t inputs = 0, outputs = 0;
        if (!asioSucceeded(driver.getChannels(&inputs, &outputs)))
            return;
        device->setInputCount(inputs);
        device->setOutputCount(outputs);
        std::int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        driver.getBufferSize(&minimum, &maximum, &preferred, &granularity);
        device->setBufferSizeRange(preferred, minimum, maximum, granularity, false);
        std::vector<double> rates;
        for (double rate : probedRates) {
            if (asioSucceeded(driver.canSampleRate(rate)))
                rates.push_back(rate);
        }
        device->setSupportedSampleRates(rates);
        std::int32_t inputLatency = 0, outputLatency = 0;
        if (asioSucceeded(driver.getLatencies(&inputLatency, &outputLatency))) {
            device->setActiveInputLatency(inputLatency);
            device->setActiveOutputLatency(outputLatency);
        }
    });
}

std::unique_ptr<engine::IoDevice> AsioAudioHostApi::openDevice(engine::Engine& engine)
{
    AudioIoDevice* device = getSelectedAudioDevice();
    if (!device)
        throw base::core::IOException(base::core::String("No ASIO device selected."));
    AsioDriverRegistry& registry = AsioDriverRegistry::instance();
    registry.loadDriver(device->getIdentifier());
    AsioDriverInfo info;
    if (registry.initDriver(info) != asioOk) {
        base::core::StringBuilder message("Could not load ASIO driver: ");
        message << info.name << "\nError: " << info.errorMessage << "\nName: " << device->getName()
                << "\nIdentifier: " << device->getIdentifier() << "\n";
        registry.removeCurrentDriver(); // a driver that refused to start is not kept loaded
        throw base::core::IOException(message.toString());
    }
    // A reset request comes on the driver's thread and is queued to the model device's manager.
    base::core::SmartPtr<olvest::core::ObjectManager> manager(
        dynamic_cast<olvest::core::ObjectManager*>(olvest::core::TreeManager::of(device)));
    auto reset = [manager] {
        if (manager)
            manager->queueAction(std::make_unique<AsioResetAction>());
    };
    try {
        auto binding = std::make_unique<AudioDeviceBinding>(*device, reset);
        AudioDeviceBinding& bound = *binding;
        auto result = std::make_unique<ASIOIoDevice>(engine, AudioDeviceBinding::settingsOf(*device),
                                                     std::move(binding), registry);
        bound.attach(*result);
        return result;
    } catch (const base::core::IOException&) {
        // No device holds the driver: it is not kept loaded.
        registry.removeCurrentDriver();
        throw;
    }
}

void AsioAudioHostApi::showDriverConfigurationPanel(AudioIoDevice* device)
{
    withDriverOf(device, [this, device](AsioDriver& driver) {
        if (asioSucceeded(driver.controlPanel()))
            readDeviceMetadata(device);
    });
}

} // namespace kvl::preferences
