/*
 * Keeps a JACK client open while the interface is initialised, lists other programs' ports through
 * it and creates the JACK device for the engine. JACK runs the callbacks on its own threads, so
 * they just queue an action, and the matching handler runs later on the model thread. The handlers
 * pass events on to the current device when there is one. Opening the client comes first, as both
 * the port listing and the callbacks depend on it.
 */
#include "kavel_preferences/JackAudioHostApi.h"

#include "kavel_preferences/AudioDeviceBinding.h"
#include "kavel_preferences/JackAudioIoDevice.h"

#include "engine/devices/jack/JackLibrary.h"

#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/objects/TreeManager.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <cstring>
#include <string>

namespace kvl::preferences {

using engine::devices::jack;
using engine::devices::JackDynamicLibrary;
using engine::devices::JackMessages;
using engine::devices::jackStatusText;

namespace {

// Work a JACK thread hands to the model thread: the host interface is looked up by its id when the
// action runs, so an interface deleted meanwhile is passed over.
class JackHostApiAction final : public olvest::core::ObjectManagerAction
{
public:
    JackHostApiAction(std::int32_t id, void (JackAudioHostApi::*handler)()) : id_(id), handler_(handler) {}

    void run(olvest::core::ObjectManager* manager) override
    {
        if (auto* api = dynamic_cast<JackAudioHostApi*>(manager->findObjectById(id_)))
            (api->*handler_)();
    }

private:
    std::int32_t id_;
    void (JackAudioHostApi::*handler_)();
};

} // namespace

JackAudioHostApi::~JackAudioHostApi()
{
    // Closes a client that deinit has not closed already; the model's properties are left alone,
    // since the object is going away.
    if (client_ && jack().isLoaded())
        jack().clientClose(client_);
}

void JackAudioHostApi::init()
{
    initialised_ = true;
    // A missing library or server does not raise an exception here: openClient leaves the reason
    // in the error message, the port listing returns at once, and the interface still counts as
    // initialised.
    openClient();
    updateClientsAndPorts();
}

void JackAudioHostApi::deinit()
{
    initialised_ = false;
    // A repeated call, or one after a failed open, finds no client and just clears the flag.
    if (client_) {
        jack().clientClose(client_);
        setIsConnectedToJack(false);
        client_ = nullptr;
    }
}

AudioIoDevice* JackAudioHostApi::selectedDevice()
{
    return getAudioDevice();
}

std::unique_ptr<engine::IoDevice> JackAudioHostApi::openDevice(engine::Engine& engine)
{
    auto* device = dynamic_cast<JackAudioIoDevice*>(getAudioDevice());
    if (!initialised_ || !device)
        return nullptr;
    auto binding = std::make_unique<AudioDeviceBinding>(*device);
    // The reference is taken before ownership moves into the device, which leaves the binding at
    // the same address. Attaching has to wait until the device is constructed, because the binding
    // stores a pointer to it.
    AudioDeviceBinding& bound = *binding;
    auto result = std::make_unique<JackIoDevice>(*this, engine, AudioDeviceBinding::settingsOf(*device),
                                                 std::move(binding), getShouldBeTransportSyncMaster());
    bound.attach(*result);
    return result;
}

jack_client_t* JackAudioHostApi::openClient()
{
    // Repeated calls share the client already open, and the callbacks are not registered again.
    if (client_)
        return client_;
    if (!jack().isLoaded()) {
        try {
            jack().load(base::core::String(JackDynamicLibrary::libraryName));
        } catch (const base::core::DynamicLibraryNotFoundException&) {
            // A library that is absent counts as not installed, while one that is found but fails
            // to load counts as installed with an error, so the application can tell the two
            // apart.
            setIsJackInstalled(false);
            setErrorMessage(base::core::String("JACK library not found"));
            return nullptr;
        } catch (const base::core::IOException& e) {
            setIsJackInstalled(true);
            base::core::StringBuilder message("Error loading JACK library: ");
            message << e.getMessage();
            setErrorMessage(message.toString());
            return nullptr;
        }
    }
    setIsJackInstalled(true);
    jack_status_t status{};
    {
        // Looking for a server that is not there makes the library say so in several lines, at
        // every attempt: one line of our own replaces them, once until a server is found. The
        // engine never starts a server of its own.
        JackMessages messages;
        client_ = jack().clientOpen(clientName, JackNoStartServer, &status);
        // The status is a set of bits, so the missing server is tested with a mask. Other failures
        // do not drop the collected messages.
        if (!client_ && (status & JackServerFailed)) {
            messages.drop();
            if (!reportedNoServer_)
                base::core::standardError->writeLine(base::core::String(noServerLine));
            reportedNoServer_ = true;
        }
        messages.print();
    }
    if (!client_) {
        setErrorMessage(base::core::String(jackStatusText(std::uint32_t(status))));
        return nullptr;
    }
    // Lets the line about a missing server be written again if the server is gone at some later
    // attempt.
    reportedNoServer_ = false;
    // Looked up here, before the callbacks are registered, because queue reads it on JACK's
    // threads; an event that finds it null is lost.
    manager_ = base::core::SmartPtr<olvest::core::ObjectManager>(
        dynamic_cast<olvest::core::ObjectManager*>(olvest::core::TreeManager::of(this)));
    setIsConnectedToJack(true);
    jack().setPortRegistrationCallback(client_, &JackAudioHostApi::portRegistered, this);
    jack().onShutdown(client_, &JackAudioHostApi::shutDown, this);
    jack().setBufferSizeCallback(client_, &JackAudioHostApi::bufferSizeChanged, this);
    setErrorMessage(base::core::String(""));
    return client_;
}

void JackAudioHostApi::updateClientsAndPorts()
{
    if (!client_)
        return;
    beginDefineClientsAndPorts();
    static constexpr unsigned long directions[] = {JackPortIsOutput, JackPortIsInput};
    for (const unsigned long flags : directions) {
        // JACK returns null when no port matches, which the loop and the release below both allow
        // for. The array belongs to the caller and must be released with JACK's own free.
        const char** names = jack().getPorts(client_, nullptr, nullptr, flags);
        for (const char** name = names; name && *name; ++name) {
            // A full JACK port name is the client, a colon and the port. The split is at the first
            // colon, so system:capture_1 gives system and capture_1, and later colons stay in the
            // port name.
            const char* colon = std::strchr(*name, ':');
            if (!colon)
                continue;
            const std::string client(*name, colon);
            // This program's own ports are left out, so that it is not offered a connection to
            // itself.
            if (client == clientName)
                continue;
            const base::core::String clientText = base::core::String::fromUtf8(client.c_str());
            const base::core::String portText = base::core::String::fromUtf8(colon + 1);
            if (flags == JackPortIsOutput)
                addAudioOutputPort(clientText, portText);
            else
                addAudioInputPort(clientText, portText);
        }
        if (names)
            jack().free(static_cast<void*>(names));
    }
    endDefineClientsAndPorts();
    // Done after the list is complete, as a port that has just appeared may be one that the
    // device's connections name.
    if (currentDevice_)
        currentDevice_->reconnectAll();
}

void JackAudioHostApi::applyShouldBeTransportSyncMaster(bool value)
{
    JackAudioHostApiBase::applyShouldBeTransportSyncMaster(value);
    // A device already open is switched at once; one opened later gets the value in openDevice.
    if (currentDevice_)
        currentDevice_->setTransportMaster(value);
}

void JackAudioHostApi::queue(void (JackAudioHostApi::*handler)())
{
    // The action carries the object's id instead of a pointer, as this object may be deleted
    // before the model thread runs it.
    if (manager_)
        manager_->queueAction(std::make_unique<JackHostApiAction>(getObjectId(), handler));
}

void JackAudioHostApi::portRegistered(jack_port_id_t, int, void* self)
{
    static_cast<JackAudioHostApi*>(self)->queue(&JackAudioHostApi::portsChanged);
}

void JackAudioHostApi::shutDown(void* self)
{
    static_cast<JackAudioHostApi*>(self)->queue(&JackAudioHostApi::clientShutDown);
}

int JackAudioHostApi::bufferSizeChanged(jack_nframes_t, void* self)
{
    // JACK's notification thread, not the process thread: queueing may allocate.
    static_cast<JackAudioHostApi*>(self)->queue(&JackAudioHostApi::serverBufferSizeChanged);
    return 0;
}

void JackAudioHostApi::serverBufferSizeChanged()
{
    // Without an open device there is nothing to restart; a device opened later is created afresh.
    if (currentDevice_)
        currentDevice_->restartOnNewBufferSize();
}

void JackAudioHostApi::portsChanged()
{
    // The list is not rebuilt here; that happens when updateClientsAndPorts is called.
    clientsOrPortsChanged();
}

void JackAudioHostApi::clientShutDown()
{
    const base::core::String reason("Jack client was shutdown");
    setIsConnectedToJack(false);
    setErrorMessage(reason);
    audioBackendDied(reason);
    if (currentDevice_)
        currentDevice_->clientShutDown();
    // With the pointer null, the next openClient opens a new client instead of returning the dead
    // one, and port listing does nothing until then.
    client_ = nullptr;
}

} // namespace kvl::preferences
