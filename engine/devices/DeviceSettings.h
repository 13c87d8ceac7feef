#pragma once

#include "base/core/String.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::devices {

enum class Direction { input, output };

// A bus the user defined on a device: its name, and the device channel of each of its ports (one
// port for a mono bus, two for a stereo one, none for another type; -1 where the bus maps none).
struct AudioBusSettings
{
    base::core::String name;
    std::vector<std::int32_t> channels;
};

// A connection the user asked for between one of the device's channels and another program's port.
struct AudioConnectionSettings
{
    base::core::String client;
    base::core::String port;
    std::int32_t channel = 0;
};

// What became of a connection once tried; the values are the preferences' state indices.
enum class ConnectionState : std::int32_t { failed = 0, physical = 1, software = 2 };

// What a device sees of the preferences: a plain copy made on the model thread, never a model
// object. Rate and block size are the user's choice; 0 leaves them to the device.
struct DeviceSettings
{
    base::core::String identifier;
    base::core::String name;
    double sampleRate = 0;
    std::int32_t blockSize = 0; // frames
    std::vector<AudioBusSettings> inputBuses;
    std::vector<AudioBusSettings> outputBuses;
    std::vector<AudioConnectionSettings> inputConnections;
    std::vector<AudioConnectionSettings> outputConnections;

    const std::vector<AudioBusSettings>& buses(Direction direction) const noexcept
    {
        return direction == Direction::input ? inputBuses : outputBuses;
    }
    const std::vector<AudioConnectionSettings>& connections(Direction direction) const noexcept
    {
        return direction == Direction::input ? inputConnections : outputConnections;
    }
};

// What an opened device runs at, as it reports it back; a latency it does not know stays empty.
struct ActiveDeviceSettings
{
    std::int32_t sampleRate = 0;
    std::int32_t internalBufferSize = 0; // frames
    std::int32_t externalBufferSize = 0; // frames
    std::optional<std::int32_t> inputLatency;
    std::optional<std::int32_t> outputLatency;
};

// Whoever keeps the settings a device was opened with (the preferences): hears what the device
// reports and runs its requests. A device holds its own; every entry does nothing by default.
class DeviceHost
{
public:
    virtual ~DeviceHost() = default;

    // Model thread: the device opened with these settings, or closed.
    virtual void deviceOpened(const ActiveDeviceSettings&) {}
    virtual void deviceClosed() {}
    // Model thread: connection `index` of the device's settings was tried.
    virtual void connectionStateChanged(Direction, std::size_t /*index*/, ConnectionState) {}
    // Any thread, never a device's process path (it may allocate): the device wants to be stopped,
    // opened again with its driver's current settings and restarted on the model thread (ASIO's
    // reset request, from the driver's message callback).
    virtual void requestReset() {}
    // Any thread, never a device's process path: the device stopped working, for `reason`.
    virtual void backendDied(const base::core::String& /*reason*/) {}
};

} // namespace engine::devices
