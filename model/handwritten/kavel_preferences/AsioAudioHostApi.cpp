#include "kavel_preferences/AsioAudioHostApi.h"

#include "kavel_preferences/ASIOIoDevice.h"
#include "kavel_preferences/AsioDriverRegistry.h"
#include "kavel_preferences/AudioIoDevice.h"
#include "kavel_preferences/SelectableAudioDeviceState.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <vector>

namespace kvl::preferences {

namespace {

// The rates a driver is asked about, in the order they are listed.
constexpr double probedRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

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
    if (!device)
        return;
    AsioDriverRegistry& registry = AsioDriverRegistry::instance();
    bool loadedNow = false;
    if (!registry.ensureDriverLoaded(device->getIdentifier(), loadedNow))
        return;
    AsioDriver& driver = registry.driver();
    std::int32_t inputs = 0, outputs = 0;
    if (asioSucceeded(driver.getChannels(&inputs, &outputs))) {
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
    }
    if (loadedNow)
        registry.removeCurrentDriver();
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
    try {
        return std::make_unique<ASIOIoDevice>(engine, *device, registry);
    } catch (const base::core::IOException&) {
        // No device holds the driver: it is not kept loaded.
        registry.removeCurrentDriver();
        throw;
    }
}

void AsioAudioHostApi::showDriverConfigurationPanel(AudioIoDevice* device)
{
    if (!device)
        return;
    AsioDriverRegistry& registry = AsioDriverRegistry::instance();
    bool loadedNow = false;
    if (!registry.ensureDriverLoaded(device->getIdentifier(), loadedNow))
        return;
    const bool shown = asioSucceeded(registry.driver().controlPanel());
    if (shown)
        readDeviceMetadata(device);
    if (loadedNow)
        registry.removeCurrentDriver();
}

} // namespace kvl::preferences
