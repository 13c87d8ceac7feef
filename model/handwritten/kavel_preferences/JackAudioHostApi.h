#pragma once

#include "kavel_preferences/JackAudioHostApiBase.h"

#include "engine/devices/jack/JackIoDevice.h"

#include "olvest/core/managers/ObjectManager.h"

#include "base/core/SmartPtr.h"

#include <jack/types.h>

namespace kvl::preferences {

using engine::devices::JackIoDevice;

// The JACK host interface: one client "Tenvol Studio" of the server, opened at init (or when the
// application asks, or when the device opens) and closed at deinit; the other clients' ports are
// listed to the application. The server's port changes and its shutdown arrive on JACK's threads
// and are handled as actions on the model thread. The client source of its devices. Model thread
// otherwise.
class JackAudioHostApi : public JackAudioHostApiBase, public engine::devices::JackClientSource
{
public:
    static constexpr const char* clientName = "Tenvol Studio";
    // Printed on standard error, in place of the library's own lines, when no server is running.
    static constexpr const char* noServerLine = "JACK: no server is running; the JACK device stays closed";

    using JackAudioHostApiBase::JackAudioHostApiBase;
    // Closes a client still held.
    ~JackAudioHostApi() override;

    void init() override;
    void deinit() override;
    AudioIoDevice* selectedDevice() override;
    std::unique_ptr<engine::IoDevice> openDevice(engine::Engine& engine) override;
    void updateClientsAndPorts() override;
    void connectToJack() override { openClient(); }
    void applyShouldBeTransportSyncMaster(bool value) override;

    // The client, opened when none is held; none when the library or the server cannot be had
    // (the reason is in "error_message").
    jack_client_t* openClient() override;
    jack_client_t* client() const noexcept { return client_; }
    JackIoDevice* currentDevice() const noexcept { return currentDevice_; }
    void deviceOpened(JackIoDevice& device) override { currentDevice_ = &device; }
    void deviceClosed(JackIoDevice& device) override
    {
        if (currentDevice_ == &device)
            currentDevice_ = nullptr;
    }

    // The actions the JACK threads queue, run on the model thread.
    void portsChanged();
    void clientShutDown();
    // The server's period changed: the current device restarts with it.
    void serverBufferSizeChanged();

private:
    static void portRegistered(jack_port_id_t, int, void* self);
    static void shutDown(void* self);
    static int bufferSizeChanged(jack_nframes_t frames, void* self);
    void queue(void (JackAudioHostApi::*handler)());

    jack_client_t* client_ = nullptr;
    JackIoDevice* currentDevice_ = nullptr;
    // The missing server was reported, and no client has opened since.
    bool reportedNoServer_ = false;
    base::core::SmartPtr<olvest::core::ObjectManager> manager_;
};

} // namespace kvl::preferences
