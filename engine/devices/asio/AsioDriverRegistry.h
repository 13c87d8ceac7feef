#pragma once

#include "engine/devices/asio/AsioDriver.h"

#include "base/core/String.h"
#include "base/core/UUID.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace engine::devices {

// What initialising a driver tells: filled by initDriver.
struct AsioDriverInfo
{
    std::int32_t asioVersion = 2;
    std::int32_t driverVersion = 0;
    char name[32] = {};
    char errorMessage[124] = {};
    void* system = nullptr;
};

// The text of a driver call's result code ("OK", "Not present", ..., "Unknown error").
const char* asioErrorText(AsioError code) noexcept;

// The installed ASIO drivers and the one loaded driver of the process. The list is read once, from
// the registry store's HKEY_LOCAL_MACHINE "software\asio": one subkey per driver, in the store's
// order, whose "clsid" (a class identifier, braces optional) must be registered under
// HKEY_CLASSES_ROOT "clsid\{...}\InprocServer32" with the path of an existing library, else the
// subkey is skipped (later drivers are numbered without a gap); "description" gives the name (the
// subkey's name without one), cut to 124 characters and "..." from 128 characters on. A driver's
// identifier is its class identifier in lower-case text without braces.
//
// Model thread: the list, loading and releasing. The current driver pointer is read by nothing
// else.
class AsioDriverRegistry
{
public:
    // The process's registry, read on first use and kept for the life of the process.
    static AsioDriverRegistry& instance();

    // Reads the list now.
    AsioDriverRegistry();
    ~AsioDriverRegistry();
    AsioDriverRegistry(const AsioDriverRegistry&) = delete;
    AsioDriverRegistry& operator=(const AsioDriverRegistry&) = delete;

    std::int32_t driverCount() const noexcept { return std::int32_t(drivers_.size()); }
    // "" for an unknown index.
    base::core::String driverName(std::int32_t index) const;
    // The all-zero identifier's text for an unknown index.
    base::core::String driverIdentifier(std::int32_t index) const;

    // Makes the driver with that identifier the current one, releasing any other first. True when
    // it already was or was created now; false when no listed driver has the identifier, its
    // library cannot be loaded or creates none.
    bool loadDriver(const base::core::String& identifier);
    // Releases the current driver, if any.
    void removeCurrentDriver();
    // Initialises the current driver (asioNotPresent without one, or when it refuses; the reason is
    // in info.errorMessage).
    AsioError initDriver(AsioDriverInfo& info);
    // The driver with that identifier is held by the process's ASIO device (set when a device
    // is made, cleared when the current device goes).
    void setDeviceDriver(const base::core::String& identifier) { deviceDriver_ = identifier; }
    void clearDeviceDriver() noexcept { deviceDriver_.reset(); }

    // For the capabilities and the control panel: while an ASIO device exists, only that device's
    // driver counts (true when the identifiers agree; loadedNow false). Otherwise loads and
    // initialises the driver; loadedNow tells that the caller releases it afterwards.
    bool ensureDriverLoaded(const base::core::String& identifier, bool& loadedNow);

    // The current driver; without one, a driver that answers every call with asioNotPresent
    // (and zeros for the buffer sizes).
    AsioDriver& driver() noexcept;
    bool hasDriver() const noexcept { return currentIndex_ >= 0; }
    std::int32_t currentIndex() const noexcept { return currentIndex_; }

private:
    struct Entry;

    std::vector<std::unique_ptr<Entry>> drivers_;
    std::int32_t currentIndex_ = -1;
    std::optional<base::core::String> deviceDriver_;
};

} // namespace engine::devices
