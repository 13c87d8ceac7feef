/*
 * Carries changes both ways between a model device and the engine device opened for it. Going
 * down, each bus or connection edit first rebuilds the whole settings record from the model and
 * hands it over, then sends the single change, so the device handles it with its record already
 * current. Going up, open, close and connection state reports are written into the model's
 * properties, while reset and failure requests go to the callbacks. Edits are dropped until attach
 * has supplied the device pointer.
 */
#include "kavel_preferences/AudioDeviceBinding.h"

#include "kavel_preferences/AudioIoDevice.h"
#include "kavel_preferences/AudioIoDeviceConnection.h"
#include "kavel_preferences/AudioIoDeviceConnectionState.h"
#include "kavel_preferences/ConnectableAudioIoDevice.h"
#include "kavel_preferences/PreferencesAudioBusType.h"
#include "kavel_preferences/UserDefinedAudioBus.h"

#include "engine/devices/AudioHostApiIoDevice.h"

namespace kvl::preferences {

using engine::devices::AudioBusSettings;
using engine::devices::AudioConnectionSettings;
using engine::devices::DeviceSettings;

namespace {

AudioConnectionSettings connectionSettings(const AudioIoDeviceConnection& connection)
{
    return {connection.getClientName(), connection.getPortName(), connection.getChannel()};
}

// The accessor is passed as a member pointer so that one loop serves both input and output
// connections; a null entry adds nothing to the list.
void addConnections(std::vector<AudioConnectionSettings>& list, std::int32_t count,
                    AudioIoDeviceConnection* (ConnectableAudioIoDevice::*at)(std::int32_t) const,
                    const ConnectableAudioIoDevice& device)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (const AudioIoDeviceConnection* connection = (device.*at)(i))
            list.push_back(connectionSettings(*connection));
    }
}

} // namespace

AudioDeviceBinding::AudioDeviceBinding(AudioIoDevice& device, std::function<void()> reset,
                                       std::function<void(const base::core::String&)> died)
    : model_(&device), reset_(std::move(reset)), died_(std::move(died))
{
}

AudioDeviceBinding::~AudioDeviceBinding()
{
    // Another binding may have registered with the same model device since. Only this binding's
    // own registration is cleared, so a late destruction does not cut the newer one off from the
    // edits.
    if (model_->registeredBinding() == this)
        model_->registerBinding(nullptr);
}

AudioBusSettings AudioDeviceBinding::busSettings(const UserDefinedAudioBus& bus)
{
    // A mono bus has one port, a stereo bus two; a port the channel mapping lacks maps none.
    std::size_t ports = 0;
    // Bus types are compared by address with the entries of the shared values table. A bus of
    // another type keeps zero ports and so gets an empty channel list.
    if (bus.getBusType() == &PreferencesAudioBusType::values[0])
        ports = 1;
    else if (bus.getBusType() == &PreferencesAudioBusType::values[1])
        ports = 2;
    AudioBusSettings settings{bus.getName(), {}};
    const auto& mapping = bus.getChannelMapping();
    // The byte passes through an unsigned type, so 255 stays 255 and cannot be confused with the
    // -1 of an unmapped port. A stereo bus whose mapping holds the single byte 3 gives the
    // channels 3 and -1.
    for (std::size_t i = 0; i < ports; ++i)
        settings.channels.push_back(i < mapping.size() ? std::int32_t(std::uint8_t(mapping[i])) : -1);
    return settings;
}

// Reads nothing but the model, so it can build the record for a device that does not exist yet as
// well as refresh an open one. Buses keep the model's order.
DeviceSettings AudioDeviceBinding::settingsOf(const AudioIoDevice& device)
{
    DeviceSettings settings;
    settings.identifier = device.getIdentifier();
    settings.name = device.getName();
    settings.sampleRate = device.getSelectedSampleRate();
    settings.blockSize = device.getSelectedBufferSize();
    for (std::int32_t i = 0; i < device.userDefinedAudioInputBusesCount(); ++i)
        settings.inputBuses.push_back(busSettings(*device.userDefinedAudioInputBusAt(i)));
    for (std::int32_t i = 0; i < device.userDefinedAudioOutputBusesCount(); ++i)
        settings.outputBuses.push_back(busSettings(*device.userDefinedAudioOutputBusAt(i)));
    // Other kinds of device have no connections, and both connection lists then stay empty.
    if (const auto* connectable = dynamic_cast<const ConnectableAudioIoDevice*>(&device)) {
        addConnections(settings.inputConnections, connectable->audioInputConnectionsCount(),
                       &ConnectableAudioIoDevice::audioInputConnectionAt, *connectable);
        addConnections(settings.outputConnections, connectable->audioOutputConnectionsCount(),
                       &ConnectableAudioIoDevice::audioOutputConnectionAt, *connectable);
    }
    return settings;
}

void AudioDeviceBinding::attach(engine::devices::AudioHostApiIoDevice& device)
{
    // The device pointer is stored before registering, so that an edit arriving through the
    // registration finds it set.
    device_ = &device;
    model_->registerBinding(this);
}

void AudioDeviceBinding::refresh()
{
    // Uses the device without a test: callers return early when nothing is attached.
    device_->updateSettings(settingsOf(*model_));
}

void AudioDeviceBinding::busAdded(Direction direction, const UserDefinedAudioBus& bus)
{
    if (!device_)
        return;
    // The model already holds the new bus at this point, so the refreshed record contains it
    // before the device hears of it.
    refresh();
    device_->busAdded(direction, busSettings(bus));
}

void AudioDeviceBinding::busRemoved(Direction direction, const UserDefinedAudioBus& bus)
{
    if (!device_)
        return;
    // The refreshed record no longer holds the bus, so the device gets its settings separately,
    // built from the object that the caller keeps alive through this call.
    refresh();
    device_->busRemoved(direction, busSettings(bus));
}

void AudioDeviceBinding::busRenamed(Direction direction, const UserDefinedAudioBus& bus)
{
    if (!device_)
        return;
    // Both the record and the bus settings sent here carry the new name; the old one is not
    // passed.
    refresh();
    device_->busRenamed(direction, busSettings(bus));
}

void AudioDeviceBinding::connectionAdded(Direction direction, AudioIoDeviceConnection& connection)
{
    auto* connectable = dynamic_cast<ConnectableAudioIoDevice*>(model_.get());
    if (!device_ || !connectable)
        return;
    refresh();
    // The device is told the position in the model's list, not the connection itself. A negative
    // index means the connection is not in that list, and no addition is reported.
    const std::int32_t index = direction == Direction::input
                                   ? connectable->indexOfAudioInputConnection(&connection)
                                   : connectable->indexOfAudioOutputConnection(&connection);
    if (index >= 0)
        device_->connectionAdded(direction, std::size_t(index));
}

void AudioDeviceBinding::connectionRemoved(Direction direction, const AudioIoDeviceConnection& connection)
{
    if (!device_)
        return;
    refresh();
    // A removed connection is described by its client, port and channel, since it has no position
    // in the list to name it by.
    device_->connectionRemoved(direction, connectionSettings(connection));
}

void AudioDeviceBinding::deviceOpened(const engine::devices::ActiveDeviceSettings& active)
{
    model_->setIsOpen(true);
    model_->setActiveInternalBufferSize(active.internalBufferSize);
    model_->setActiveExternalBufferSize(active.externalBufferSize);
    model_->setActiveSampleRate(active.sampleRate);
    // Latencies are optional: one that the device does not report leaves the model's earlier value
    // standing.
    if (active.inputLatency)
        model_->setActiveInputLatency(*active.inputLatency);
    if (active.outputLatency)
        model_->setActiveOutputLatency(*active.outputLatency);
}

void AudioDeviceBinding::deviceClosed()
{
    model_->setIsOpen(false);
}

void AudioDeviceBinding::connectionStateChanged(Direction direction, std::size_t index,
                                                engine::devices::ConnectionState state)
{
    auto* connectable = dynamic_cast<ConnectableAudioIoDevice*>(model_.get());
    if (!connectable)
        return;
    const bool input = direction == Direction::input;
    const std::size_t count = std::size_t(input ? connectable->audioInputConnectionsCount()
                                                : connectable->audioOutputConnectionsCount());
    // The index comes from the device while the count is the model's current one, so a report
    // about a position beyond the end of the list is ignored.
    if (index >= count)
        return;
    AudioIoDeviceConnection* connection = input ? connectable->audioInputConnectionAt(std::int32_t(index))
                                                : connectable->audioOutputConnectionAt(std::int32_t(index));
    // The state's number is used as the index into the values table, so the enum and the table
    // must keep the same order.
    if (connection)
        connection->setConnectionState(&AudioIoDeviceConnectionState::values[std::int32_t(state)]);
}

void AudioDeviceBinding::requestReset()
{
    // An empty callback drops the request. The JACK interface gives neither callback, so for its
    // devices both this and backendDied do nothing.
    if (reset_)
        reset_();
}

void AudioDeviceBinding::backendDied(const base::core::String& reason)
{
    if (died_)
        died_(reason);
}

} // namespace kvl::preferences
