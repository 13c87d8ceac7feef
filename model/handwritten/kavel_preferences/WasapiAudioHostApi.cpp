/*
 * Lists audio endpoints, follows their changes and opens the selected output device through one
 * enumerator and one notification client, both kept in process-wide slots under a lock. init fills
 * the slots and registers the client; deinit unregisters it and empties them. Notifications become
 * actions carrying the interface's object id, run later by the object manager, so model edits stay
 * off the notifying thread. Endpoint lookups take the current enumerator from the slot and fail
 * when it is empty. Channel counts and buffer sizes are read into the model device at init and
 * when exclusive mode is applied.
 */
#include "kavel_preferences/WasapiAudioHostApi.h"

#include "engine/devices/wasapi/WasapiErrors.h"
#include "engine/devices/wasapi/WindowsAudioIoDevice.h"
#include "kavel_preferences/AudioDeviceBinding.h"
#include "kavel_preferences/AudioIoDevice.h"
#include "kavel_preferences/SelectableAudioDeviceState.h"

#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/objects/TreeManager.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace kvl::preferences {

using engine::devices::WindowsAudioIoDevice;

using namespace base::core;

namespace {

constexpr WasapiPropertyKey endpointNameKey{
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
constexpr WasapiPropertyKey parentNameKey{
    {0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2};
constexpr WasapiPropertyKey parentIdentifierKey{
    {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};
constexpr WasapiPropertyKey parentVendorKey{
    {0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}}, 9};

// Candidate sizes in frames for exclusive mode; wasapiBufferSizes drops those that are not above
// the device's minimum or that equal its default.
constexpr std::int32_t exclusiveSizes[] = {64, 96, 128, 192, 256, 384, 512, 768, 1024};

// Work handed to the model thread: the host interface is looked up by its id when the action runs,
// so one deleted meanwhile is passed over.
class WasapiHostApiAction final : public olvest::core::ObjectManagerAction
{
public:
    using Body = void (*)(WasapiAudioHostApi&, const String&, olvest::core::EnumValue*);
    // The text is owned by the action, because it outlives the notification that supplied it. The
    // state is a bare pointer and must stay valid until the action runs; wasapiDeviceState returns
    // addresses in a static table.
    WasapiHostApiAction(std::int32_t id, Body body, String text, olvest::core::EnumValue* state)
        : id_(id), body_(body), text_(std::move(text)), state_(state)
    {
    }
    void run(olvest::core::ObjectManager* manager) override
    {
        if (auto* api = dynamic_cast<WasapiAudioHostApi*>(manager->findObjectById(id_)))
            body_(*api, text_, state_);
    }

private:
    std::int32_t id_;
    Body body_;
    String text_;
    olvest::core::EnumValue* state_;
};

// A property without a value is accepted, so an endpoint lacking one can still be listed. A value
// of another kind, or a text without characters, throws IOException, and a failed read throws with
// the provider's result.
String readStringProperty(WasapiPropertyStore& store, const WasapiPropertyKey& key)
{
    WasapiPropertyValue value;
    if (const WasapiResult result = store.getValue(key, value); result < 0)
        throwWasapiError("GetValue", result, __LINE__);
    if (value.kind == WasapiPropertyValue::Kind::empty)
        return String("");
    if (value.kind != WasapiPropertyValue::Kind::text || value.text.isEmpty())
        throw IOException(String("PropertyStore value for key is not of type VT_LPWSTR"));
    return value.text;
}

// A null endpoint is tolerated here, which lets reportDefault pass on whatever pointer the
// enumerator gave it.
String endpointIdentifier(WasapiEndpoint* endpoint)
{
    if (!endpoint)
        return String("");
    String id;
    if (const WasapiResult result = endpoint->getId(id); result < 0)
        throwWasapiError("GetId", result, __LINE__);
    return id;
}

} // namespace

// The process-wide enumerator and notification client, replaced by every init. The client's host
// is cleared by deinit and by the host's destruction, under the client's lock, so a notification
// never reaches an interface that is gone.
class WasapiNotifications final : public WasapiNotificationClient
{
public:
    explicit WasapiNotifications(WasapiAudioHostApi* host) : host_(host) {}

    // The host is cleared only if it is still the given one, so an interface going away cannot cut
    // off another that has since taken over. clear() makes no such check and is used when the
    // client itself is being replaced.
    void detach(const WasapiAudioHostApi* host)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (host_ == host)
            host_ = nullptr;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        host_ = nullptr;
    }
    // Lets the destructor find out whether the process-wide client belongs to the interface being
    // destroyed.
    bool serves(const WasapiAudioHostApi* host)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return host_ == host;
    }

    void onDeviceStateChanged(const String& id, std::uint32_t state) override
    {
        queue(id, wasapiDeviceState(state),
              [](WasapiAudioHostApi& api, const String& text, olvest::core::EnumValue* value) {
                  api.updateDeviceState(text, value);
              });
    }
    void onDeviceAdded(const String& id) override
    {
        queue(id, nullptr, [](WasapiAudioHostApi& api, const String& text, olvest::core::EnumValue*) {
            api.deviceAdded(text);
        });
    }
    // A removal is handled as a state change to "not present", through the same operation as
    // onDeviceStateChanged, rather than by an operation of its own.
    void onDeviceRemoved(const String& id) override
    {
        queue(id, wasapiDeviceState(wasapiStateNotPresent),
              [](WasapiAudioHostApi& api, const String& text, olvest::core::EnumValue* value) {
                  api.updateDeviceState(text, value);
              });
    }
    void onDefaultDeviceChanged(WasapiDataFlow flow, WasapiRole role, const String* id) override
    {
        // Only the multimedia role counts, the same role reportDefault asks for; changes of other
        // roles and changes without an id are dropped.
        if (role != WasapiRole::multimedia || !id)
            return;
        if (flow == WasapiDataFlow::render)
            queue(*id, nullptr, [](WasapiAudioHostApi& api, const String& text, olvest::core::EnumValue*) {
                api.defaultRendererDeviceChanged(text);
            });
        else if (flow == WasapiDataFlow::capture)
            queue(*id, nullptr, [](WasapiAudioHostApi& api, const String& text, olvest::core::EnumValue*) {
                api.defaultCaptureDeviceChanged(text);
            });
    }
    void onPropertyValueChanged(const String&, const WasapiPropertyKey&) override {}

private:
    // The bodies are lambdas without captures, as they must convert to a plain function pointer;
    // what they need travels as the text and the state. The lock is held until the action is
    // queued, so detach() waits for a notification in progress. An interface without a manager
    // queues nothing.
    void queue(const String& id, olvest::core::EnumValue* state, WasapiHostApiAction::Body body)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!host_ || !host_->manager())
            return;
        host_->manager()->queueAction(
            std::make_unique<WasapiHostApiAction>(host_->getObjectId(), body, id, state));
    }

    std::mutex mutex_;
    WasapiAudioHostApi* host_;
};

namespace {

// Guards both slots below. Where both locks are needed this one is taken before the client's own
// mutex; keep that order to avoid a deadlock.
std::mutex slotLock;
std::shared_ptr<WasapiEnumerator> processEnumerator;
std::shared_ptr<WasapiNotifications> processClient;

// Returns a shared copy, so a caller's enumerator stays alive if init or deinit empties the slot
// meanwhile. The result is null before a successful init and after deinit.
std::shared_ptr<WasapiEnumerator> currentEnumerator()
{
    std::lock_guard<std::mutex> lock(slotLock);
    return processEnumerator;
}

} // namespace

// The indices must match the order of SelectableAudioDeviceState::values. The state is compared as
// a whole, so a combination of states gives null.
olvest::core::EnumValue* wasapiDeviceState(std::uint32_t state)
{
    switch (state) {
    case wasapiStateActive:
        return &SelectableAudioDeviceState::values[0];
    case wasapiStateDisabled:
        return &SelectableAudioDeviceState::values[1];
    case wasapiStateNotPresent:
        return &SelectableAudioDeviceState::values[2];
    case wasapiStateUnplugged:
        return &SelectableAudioDeviceState::values[3];
    default:
        return nullptr;
    }
}

WasapiBufferSizes wasapiBufferSizes(std::int64_t defaultPeriod, std::int64_t minimumPeriod,
                                    std::uint32_t rate, bool exclusive)
{
    // A period is a count of 100 ns units, hence the factor 1e-7, and the fraction is cut off:
    // 100000 at 48000 Hz gives 480 frames, 30000 at 44100 Hz gives 132 rather than 132.3.
    const auto frames = [rate](std::int64_t period) { return std::int32_t(double(period) * rate * 1e-7); };
    const std::int32_t defaultFrames = frames(defaultPeriod);
    const std::int32_t minimumFrames = frames(minimumPeriod);
    WasapiBufferSizes result{defaultFrames, {0, defaultFrames}};
    if (minimumFrames != defaultFrames)
        result.sizes.push_back(minimumFrames);
    // With a default of 480 and a minimum of 144 frames, the exclusive list is 0, 480, 144, 192,
    // 256, 384, 512, 768, 1024. The strict comparison keeps the minimum from appearing twice, and
    // the second test does the same for the default.
    if (exclusive) {
        for (const std::int32_t size : exclusiveSizes) {
            if (size > minimumFrames && size != defaultFrames)
                result.sizes.push_back(size);
        }
    }
    return result;
}

WasapiAudioHostApi::~WasapiAudioHostApi()
{
    std::lock_guard<std::mutex> lock(slotLock);
    // Another interface's init may have replaced the client since; then the slots are not this
    // interface's to touch.
    if (processClient && processClient->serves(this)) {
        if (processEnumerator)
            processEnumerator->unregisterNotificationClient(processClient.get());
        processClient->detach(this);
    }
}

void WasapiAudioHostApi::init()
{
    initialised_ = true;
    // The manager has to be known before the client is registered, because a notification arriving
    // without one is dropped.
    manager_ = SmartPtr<olvest::core::ObjectManager>(
        dynamic_cast<olvest::core::ObjectManager*>(olvest::core::TreeManager::of(this)));
    {
        std::lock_guard<std::mutex> lock(slotLock);
        // The old client is unregistered while its enumerator still exists, as the next step
        // releases the slot's hold on it.
        if (processEnumerator && processClient)
            processEnumerator->unregisterNotificationClient(processClient.get());
        processEnumerator.reset();
        std::shared_ptr<WasapiEnumerator> enumerator;
        if (const WasapiResult result = createWasapiEnumerator(enumerator); result < 0 || !enumerator) {
            // On failure the old client loses its host and both slots are left empty, so later
            // lookups fail instead of using a stale enumerator.
            if (processClient)
                processClient->clear();
            processClient.reset();
            throwWasapiError("CoCreateInstance", result < 0 ? result : wasapiFail, __LINE__);
        }
        processEnumerator = enumerator;
        auto client = std::make_shared<WasapiNotifications>(this);
        // A callback still running on the old client then finds no host and queues nothing.
        if (processClient)
            processClient->clear();
        processClient = client;
        processEnumerator->registerNotificationClient(processClient.get());
    }
    // Done after the lock's block has ended: reading the metadata goes through currentEnumerator,
    // which takes the same non-recursive mutex.
    if (AudioIoDevice* selected = getSelectedAudioOutputDevice())
        readDeviceMetadata(selected);
}

// Clearing the flag makes openDevice refuse from here on. The client is unregistered before the
// slots let go of it, since the enumerator was given only a bare pointer.
void WasapiAudioHostApi::deinit()
{
    initialised_ = false;
    std::lock_guard<std::mutex> lock(slotLock);
    if (processEnumerator && processClient)
        processEnumerator->unregisterNotificationClient(processClient.get());
    if (processClient)
        processClient->detach(this);
    processClient.reset();
    processEnumerator.reset();
}

// The defaults are reported after both endpoint lists, as they are named only by identifier.
// Everything is reported between the begin and finish calls.
void WasapiAudioHostApi::enumerateDevices()
{
    beginAddingSelectableDevicesFromEngine();
    reportEndpoints(WasapiDataFlow::capture);
    reportEndpoints(WasapiDataFlow::render);
    reportDefault(WasapiDataFlow::render);
    reportDefault(WasapiDataFlow::capture);
    finishAddingSelectableDevicesFromEngine();
}

void WasapiAudioHostApi::reportEndpoints(WasapiDataFlow flow)
{
    const std::shared_ptr<WasapiEnumerator> enumerator = currentEnumerator();
    std::vector<std::shared_ptr<WasapiEndpoint>> endpoints;
    // Active and unplugged endpoints are asked for; disabled and absent ones are not listed. An
    // empty slot counts as a failure and throws.
    const WasapiResult result =
        enumerator ? enumerator->enumAudioEndpoints(flow, wasapiStateActive | wasapiStateUnplugged, endpoints)
                   : wasapiFail;
    if (result < 0)
        throwWasapiError("EnumAudioEndpoints", result, __LINE__);
    for (const std::shared_ptr<WasapiEndpoint>& endpoint : endpoints) {
        if (endpoint)
            reportEndpoint(*endpoint, flow);
    }
}

void WasapiAudioHostApi::reportEndpoint(WasapiEndpoint& endpoint, WasapiDataFlow flow)
{
    std::shared_ptr<WasapiPropertyStore> store;
    if (const WasapiResult result = endpoint.openPropertyStore(store); result < 0 || !store)
        throwWasapiError("OpenPropertyStore", result < 0 ? result : wasapiFail, __LINE__);
    const String identifier = endpointIdentifier(&endpoint);
    const String parentName = readStringProperty(*store, parentNameKey);
    const String parentVendor = readStringProperty(*store, parentVendorKey);
    const String parentIdentifier = readStringProperty(*store, parentIdentifierKey);
    const String name = readStringProperty(*store, endpointNameKey);
    std::uint32_t state = 0;
    endpoint.getState(state);
    // An endpoint without a name is left out, though the other properties have been read by then
    // and a failure in any of them has already thrown.
    if (name.isEmpty())
        return;
    if (flow == WasapiDataFlow::capture)
        addSelectableInputDeviceFromEngine(name, identifier, wasapiDeviceState(state), parentName,
                                           parentIdentifier, parentVendor);
    else
        addSelectableOutputDeviceFromEngine(name, identifier, wasapiDeviceState(state), parentName,
                                            parentIdentifier, parentVendor);
}

void WasapiAudioHostApi::reportDefault(WasapiDataFlow flow)
{
    const std::shared_ptr<WasapiEnumerator> enumerator = currentEnumerator();
    std::shared_ptr<WasapiEndpoint> endpoint;
    const WasapiResult result =
        enumerator ? enumerator->getDefaultAudioEndpoint(flow, WasapiRole::multimedia, endpoint) : wasapiFail;
    String id("");
    // Having no default endpoint is a normal outcome and is still reported to the model; any other
    // failure throws.
    if (result == wasapiNotFound)
        id = String("");
    else if (result < 0)
        throwWasapiError("GetDevice", result, __LINE__);
    else
        id = endpointIdentifier(endpoint.get());
    if (flow == WasapiDataFlow::render)
        defaultRendererDeviceChanged(id);
    else
        defaultCaptureDeviceChanged(id);
}

std::shared_ptr<WasapiEndpoint> WasapiAudioHostApi::findEndpoint(const AudioIoDevice& device)
{
    const std::shared_ptr<WasapiEnumerator> enumerator = currentEnumerator();
    std::shared_ptr<WasapiEndpoint> endpoint;
    const WasapiResult result =
        enumerator ? enumerator->getDevice(device.getIdentifier(), endpoint) : wasapiFail;
    if (result < 0)
        throwWasapiError("GetDevice", result, __LINE__);
    return endpoint;
}

// Works as far as it can: a failed step ends the reading without an exception and the device keeps
// the values set so far. This lets init and applyExclusiveMode call it for an endpoint that cannot
// be reached at the moment.
void WasapiAudioHostApi::readDeviceMetadata(AudioIoDevice* device)
{
    if (!device)
        return;
    std::shared_ptr<WasapiEndpoint> endpoint;
    try {
        endpoint = findEndpoint(*device);
    } catch (const IOException&) {
        return;
    }
    if (!endpoint)
        return;
    std::shared_ptr<WasapiAudioClient> client;
    WasapiDataFlow flow = WasapiDataFlow::all;
    if (endpoint->activate(client) < 0 || !client || endpoint->getDataFlow(flow) < 0)
        return;
    WasapiFormat mix;
    if (client->getMixFormat(mix) < 0)
        return;
    // Only the count of the endpoint's own direction is set; the other one is left as it was.
    if (flow == WasapiDataFlow::render)
        device->setOutputCount(mix.channels);
    else if (flow == WasapiDataFlow::capture)
        device->setInputCount(mix.channels);
    if (client->version() >= 2)
        client->setClientProperties();
    if (client->version() >= 3) {
        setHasAudioclient3Interface(true);
        WasapiEnginePeriod period;
        // The mix format is read again now that the client properties are set, and the engine
        // periods are asked for with that format. These periods are already in frames, so they
        // need no conversion by rate.
        if (client->getMixFormat(mix) >= 0 && client->getSharedModeEnginePeriod(mix, period) >= 0)
            device->setBufferSizeRange(std::int32_t(period.defaultPeriod), std::int32_t(period.minimumPeriod),
                                       std::int32_t(period.maximumPeriod),
                                       std::int32_t(period.fundamentalPeriod), false);
        // A client of version 3 or later stops here even when its periods could not be read; the
        // size list below is for older clients.
        return;
    }
    std::int64_t defaultPeriod = 0;
    std::int64_t minimumPeriod = 0;
    if (client->getDevicePeriod(defaultPeriod, minimumPeriod) >= 0) {
        const WasapiBufferSizes sizes =
            wasapiBufferSizes(defaultPeriod, minimumPeriod, mix.samplesPerSec, getExclusiveMode());
        device->setSupportedBufferSizes(sizes.preferred, sizes.sizes);
    }
}

void WasapiAudioHostApi::applyExclusiveMode(bool value)
{
    // The base edit runs only on a real change, while the metadata is read again either way. It
    // must come first, because the reading takes the mode from getExclusiveMode to choose the
    // sizes.
    if (value != getExclusiveMode())
        WasapiAudioHostApiBase::applyExclusiveMode(value);
    if (AudioIoDevice* selected = getSelectedAudioOutputDevice())
        readDeviceMetadata(selected);
}

std::unique_ptr<engine::IoDevice> WasapiAudioHostApi::openDevice(engine::Engine& engine)
{
    if (!initialised_)
        throw IOException(String("Internal error: API not loaded."));
    AudioIoDevice* output = getSelectedAudioOutputDevice();
    if (!output)
        throw IOException(String("No Output Device selected."));
    // The device finds its endpoint through this interface, which keeps the enumerator, and its
    // threads' failures are queued to the model thread as the interface's audio_backend_died.
    auto binding = std::make_unique<AudioDeviceBinding>(
        *output, std::function<void()>(), [this](const String& reason) { queueBackendDied(reason); });
    // The reference is taken before the pointer is moved into the device. Moving does not relocate
    // the binding, so it can be attached once the device exists.
    AudioDeviceBinding& bound = *binding;
    // The endpoint callback holds its own smart pointer to the model device, so a later change of
    // selection does not redirect it. It holds the interface as a bare pointer, as the failure
    // callback does, so the interface must outlive calls to either.
    auto result = std::make_unique<WindowsAudioIoDevice>(
        engine, AudioDeviceBinding::settingsOf(*output), std::move(binding), getExclusiveMode(),
        [this, output = SmartPtr<AudioIoDevice>(output)](const String&) { return findEndpoint(*output); });
    bound.attach(*result);
    return result;
}

void WasapiAudioHostApi::queueBackendDied(const String& reason)
{
    // Without a manager, as before init, the reason is dropped. The action carries the object id
    // instead of this, so it does nothing if the interface is deleted before it runs.
    if (manager_)
        manager_->queueAction(std::make_unique<WasapiHostApiAction>(
            getObjectId(),
            [](WasapiAudioHostApi& api, const String& text, olvest::core::EnumValue*) {
                api.audioBackendDied(text);
            },
            reason, nullptr));
}

} // namespace kvl::preferences
