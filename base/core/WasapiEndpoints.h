#pragma once

#include "base/core/Guid.h"
#include "base/core/String.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace base::core {

// The audio endpoint layer the WASAPI host interface and device are written against: enumerator,
// endpoints and their properties, notifications, audio, render and session clients, with
// HRESULT-style results (0 success, negative failure). A provider supplies the enumerator; the
// process has none unless one is installed (this system ships none on Linux, tests install a
// stand-in), and then creating an enumerator fails with wasapiClassNotRegistered.
using WasapiResult = std::int32_t;

inline constexpr WasapiResult wasapiOk = 0;
inline constexpr WasapiResult wasapiFalse = 1; // success, but "no" (a format not supported)
inline constexpr WasapiResult wasapiNotFound = std::int32_t(0x80070490);
inline constexpr WasapiResult wasapiClassNotRegistered = std::int32_t(0x80040154);
inline constexpr WasapiResult wasapiFail = std::int32_t(0x80004005);
inline constexpr WasapiResult wasapiDeviceInvalidated = std::int32_t(0x88890004);
inline constexpr WasapiResult wasapiBufferTooLarge = std::int32_t(0x88890006);
inline constexpr WasapiResult wasapiUnsupportedFormat = std::int32_t(0x88890008);
inline constexpr WasapiResult wasapiBufferSizeNotAligned = std::int32_t(0x88890019);
inline constexpr WasapiResult wasapiInvalidDevicePeriod = std::int32_t(0x88890020);

enum class WasapiDataFlow : std::int32_t { render = 0, capture = 1, all = 2 };
enum class WasapiRole : std::int32_t { console = 0, multimedia = 1, communications = 2 };
enum class WasapiShareMode : std::int32_t { shared = 0, exclusive = 1 };

// Endpoint state bits.
inline constexpr std::uint32_t wasapiStateActive = 1;
inline constexpr std::uint32_t wasapiStateDisabled = 2;
inline constexpr std::uint32_t wasapiStateNotPresent = 4;
inline constexpr std::uint32_t wasapiStateUnplugged = 8;

inline constexpr std::uint32_t wasapiStreamFlagEventCallback = 0x40000;

struct WasapiPropertyKey
{
    Guid format;
    std::uint32_t id;
};

// A property value: empty, a text (the only kind this system reads), or any other kind.
struct WasapiPropertyValue
{
    enum class Kind { empty, text, other };
    Kind kind = Kind::empty;
    String text;
};

// A wave format record: the 18 bytes of the plain form, then the 22 of the extensible form
// (cbSize 22). Bytes are copied as 18 + cbSize, at most the whole record.
#pragma pack(push, 1)
struct WasapiFormat
{
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t cbSize = 0;
    std::uint16_t validBitsPerSample = 0; // also samples per block
    std::uint32_t channelMask = 0;
    Guid subFormat{};
};
#pragma pack(pop)
static_assert(sizeof(WasapiFormat) == 40, "the extensible wave format record is 40 bytes");

inline constexpr std::uint16_t wasapiFormatPcm = 1;
inline constexpr std::uint16_t wasapiFormatIeeeFloat = 3;
inline constexpr std::uint16_t wasapiFormatExtensible = 0xFFFE;
// The sub-formats: the plain tag in the first field of the usual media-subtype GUID.
inline constexpr Guid wasapiSubtypePcm{1, 0, 0x10, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr Guid wasapiSubtypeIeeeFloat{3, 0, 0x10, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Engine periods of the shared mode, in frames.
struct WasapiEnginePeriod
{
    std::uint32_t defaultPeriod = 0;
    std::uint32_t fundamentalPeriod = 0;
    std::uint32_t minimumPeriod = 0;
    std::uint32_t maximumPeriod = 0;
};

// An event or a semaphore of at most one count, waited on in pairs (waitAny). Any thread.
class WasapiEvent
{
public:
    enum class Kind { autoReset, manualReset, semaphore };
    explicit WasapiEvent(Kind kind) : kind_(kind) {}

    // Signals the event; a semaphore already at its count of one answers false and stays.
    bool set();
    // Waits until one of the two is signalled and answers its place (0 or 1), taking the signal of
    // an auto-reset event or semaphore.
    static int waitAny(WasapiEvent& first, WasapiEvent& second);

private:
    bool take();

    Kind kind_;
    bool signalled_ = false;
};

class WasapiRenderClient
{
public:
    virtual ~WasapiRenderClient() = default;
    // The endpoint's buffer for `frames` frames; valid until releaseBuffer.
    virtual WasapiResult getBuffer(std::uint32_t frames, std::uint8_t*& data) = 0;
    virtual WasapiResult releaseBuffer(std::uint32_t frames, std::uint32_t flags) = 0;
};

class WasapiSessionControl
{
public:
    virtual ~WasapiSessionControl() = default;
    virtual WasapiResult setDisplayName(const String& name) = 0;
};

// An audio client of an endpoint. version() tells which of the later interfaces it offers (1, 2
// or 3); the calls of a later interface answer failure on an earlier client.
class WasapiAudioClient
{
public:
    virtual ~WasapiAudioClient() = default;
    virtual int version() const = 0;
    virtual WasapiResult getMixFormat(WasapiFormat& format) = 0;
    // wasapiOk, wasapiFalse with a closest match (when one is asked for), or a failure.
    virtual WasapiResult isFormatSupported(WasapiShareMode mode, const WasapiFormat& format,
                                           std::optional<WasapiFormat>* closest) = 0;
    // Default and minimum device periods, 100 ns units.
    virtual WasapiResult getDevicePeriod(std::int64_t& defaultPeriod, std::int64_t& minimumPeriod) = 0;
    virtual WasapiResult initialize(WasapiShareMode mode, std::uint32_t flags, std::int64_t duration,
                                    std::int64_t periodicity, const WasapiFormat& format) = 0;
    virtual WasapiResult getBufferSize(std::uint32_t& frames) = 0;
    virtual WasapiResult getStreamLatency(std::int64_t& latency) = 0;
    virtual WasapiResult getCurrentPadding(std::uint32_t& frames) = 0;
    // The event the endpoint signals when it wants data (not owned; it outlives the stream).
    virtual WasapiResult setEventHandle(WasapiEvent* event) = 0;
    virtual WasapiResult start() = 0;
    virtual WasapiResult stop() = 0;
    virtual WasapiResult getRenderClient(std::shared_ptr<WasapiRenderClient>& client) = 0;
    virtual WasapiResult getSessionControl(std::shared_ptr<WasapiSessionControl>& control) = 0;
    // Second interface: not offloaded, category other.
    virtual WasapiResult setClientProperties() = 0;
    // Third interface.
    virtual WasapiResult getSharedModeEnginePeriod(const WasapiFormat& format,
                                                   WasapiEnginePeriod& period) = 0;
    virtual WasapiResult initializeSharedAudioStream(std::uint32_t flags, std::uint32_t periodFrames,
                                                     const WasapiFormat& format) = 0;
};

class WasapiPropertyStore
{
public:
    virtual ~WasapiPropertyStore() = default;
    virtual WasapiResult getValue(const WasapiPropertyKey& key, WasapiPropertyValue& value) = 0;
};

class WasapiEndpoint
{
public:
    virtual ~WasapiEndpoint() = default;
    virtual WasapiResult getId(String& id) = 0;
    virtual WasapiResult getState(std::uint32_t& state) = 0;
    virtual WasapiResult getDataFlow(WasapiDataFlow& flow) = 0;
    virtual WasapiResult openPropertyStore(std::shared_ptr<WasapiPropertyStore>& store) = 0;
    virtual WasapiResult activate(std::shared_ptr<WasapiAudioClient>& client) = 0;
};

// Endpoint changes, called on a thread of the provider. Every call answers at once.
class WasapiNotificationClient
{
public:
    virtual ~WasapiNotificationClient() = default;
    virtual void onDeviceStateChanged(const String& id, std::uint32_t state) = 0;
    virtual void onDeviceAdded(const String& id) = 0;
    virtual void onDeviceRemoved(const String& id) = 0;
    // `id` is null when the role has no default any more.
    virtual void onDefaultDeviceChanged(WasapiDataFlow flow, WasapiRole role, const String* id) = 0;
    virtual void onPropertyValueChanged(const String& id, const WasapiPropertyKey& key) = 0;
};

class WasapiEnumerator
{
public:
    virtual ~WasapiEnumerator() = default;
    // The endpoints of `flow` whose state is in `stateMask`; an entry may be null.
    virtual WasapiResult enumAudioEndpoints(WasapiDataFlow flow, std::uint32_t stateMask,
                                            std::vector<std::shared_ptr<WasapiEndpoint>>& endpoints) = 0;
    virtual WasapiResult getDefaultAudioEndpoint(WasapiDataFlow flow, WasapiRole role,
                                                 std::shared_ptr<WasapiEndpoint>& endpoint) = 0;
    virtual WasapiResult getDevice(const String& id, std::shared_ptr<WasapiEndpoint>& endpoint) = 0;
    // The client stays registered until unregistered; not owned.
    virtual WasapiResult registerNotificationClient(WasapiNotificationClient* client) = 0;
    virtual WasapiResult unregisterNotificationClient(WasapiNotificationClient* client) = 0;
};

class WasapiProvider
{
public:
    virtual ~WasapiProvider() = default;
    virtual WasapiResult createEnumerator(std::shared_ptr<WasapiEnumerator>& enumerator) = 0;
};

// The process's provider (none by default); installing null removes it.
void installWasapiProvider(std::shared_ptr<WasapiProvider> provider);
// A new enumerator of the installed provider; wasapiClassNotRegistered without one.
WasapiResult createWasapiEnumerator(std::shared_ptr<WasapiEnumerator>& enumerator);

} // namespace base::core
