#pragma once

#include "programs/kavel-engine/DocumentClient.h"
#include "programs/kavel-engine/PluginHostFormatAdapter.h"

#include "engine/core/media/MediaManager.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/core/runtime/MidiProvider.h"
#include "engine/core/runtime/SampleWriter.h"
#include "engine/mirror/plugins/PluginManager.h"

#include "olvest/core/definitions/Model.h"
#include "olvest/core/managers/EventDrivenThread.h"

#include "pluginhost/lib/PluginHost.h"

#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"
#include "base/core/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kvl::kavel_engine {

class EngineConfigurationClient;

// What the command line gives: the server's port (1234 and a second try on 1235 when none is
// given), the MIDI service's id (-1 or none: by name), the host (empty: the local host).
struct CommandLine
{
    std::int32_t port = 1234;
    bool portGiven = false;
    std::int32_t midiServiceId = -1;
    base::core::String host;
};

// The command line's positional arguments; NumberFormatException for a port or id that is not a
// decimal int32.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The engine process: its start-up, its serving (the main thread in the plug-in host's message
// loop, the configuration and document work on the "Object Manager" thread) and its ordered stop.
class EngineProcess
{
public:
    // The name of the meter memory; the environment's TENVOL_METER_MEMORY overrides it, so that
    // engines of side-by-side test runs use blocks of their own.
    static base::core::String meterMemoryName();

    EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess();

    // Start-up, serving and the teardown; the process's exit code.
    int run(const std::vector<std::string>& arguments);

    // The ordered stop: the document client, the sample writer, the media queue, then the plug-in
    // host's quit, which waits until the main thread's loop has returned. On the "Object Manager"
    // thread.
    void shutdown();
    // Exit code of an engine whose document connection ended because the application broke the
    // protocol (bytes that are no object of it): not an orderly close, nor a failed start.
    static constexpr int protocolViolationExitCode = 2;

    // A connection to the application broke: the ordered stop, with the exit code given unless
    // another one was asked for before.
    void connectionLost(int exitCode = 0);
    // The process ends with code once the main loop has returned.
    void requestExit(int code);

    const CommandLine& commandLine() const noexcept { return commandLine_; }
    const base::core::SmartPtr<olvest::core::Model>& model() const noexcept { return model_; }
    DocumentClients& documents() noexcept { return documents_; }
    olvest::core::EventDrivenThread& objectManagerThread() noexcept { return *objectManagerThread_; }
    engine::MidiProvider* midiProvider() noexcept { return midi_.get(); }
    // Whether a device runs the document's engine.
    bool isEngineRunning() const;
    // Whether the configuration connection has broken (its reader saw the end); any thread.
    bool configurationConnectionBroken() const noexcept;
    // Stops ("Media Queue" thread ends, media jobs run at once) or restarts the media queue.
    void setMediaQueueRunning(bool running);
    // The semaphore that wakes the media queue after every device block.
    base::core::Semaphore* mediaQueueWake();
    // The media items of the documents' samples; null before start-up and after tear-down.
    engine::MediaManager* mediaManager() noexcept { return mediaManager_.get(); }
    // The services (meter memory, settings, file ids) of the process's document engine.
    engine::EngineServices& services() noexcept { return services_; }
    engine::SampleWriter* sampleWriter() noexcept { return sampleWriter_.get(); }
    // The program's plug-in host, run by the main thread; made before the configuration client
    // starts, so every document finds it. Null before start-up.
    pluginhost::PluginHost* pluginHost() noexcept { return pluginHost_.get(); }
    // What the document's engine tells the plug-in host of its format; null before start-up.
    mirror::PluginHostFormat* pluginHostFormat() noexcept { return pluginHostFormat_.get(); }
    // Where the document's plug-in devices get their hosts; null before start-up.
    mirror::PluginManager* pluginManager() noexcept { return pluginManager_.get(); }

private:
    class PluginEnvironment;

    void startUp(const std::vector<std::string>& arguments);
    void connectMidiService();
    void createConfigurationClient();
    void tearDown();

    CommandLine commandLine_;
    base::core::SmartPtr<base::core::Socket> midiSocket_;
    std::unique_ptr<engine::MidiProvider> midi_;
    base::core::SmartPtr<olvest::core::Model> model_;
    std::unique_ptr<olvest::core::EventDrivenThread> objectManagerThread_;
    base::core::SmartPtr<EngineConfigurationClient> configurationClient_;
    base::core::SmartPtr<olvest::client::RemoteServerConnection> configurationConnection_;
    DocumentClients documents_{*this};
    std::unique_ptr<engine::SampleWriter> sampleWriter_;
    engine::EngineServices services_;
    std::unique_ptr<engine::MediaManager> mediaManager_;
    base::core::SmartPtr<pluginhost::PluginHost> pluginHost_;
    std::unique_ptr<PluginHostFormatAdapter> pluginHostFormat_;
    std::unique_ptr<PluginEnvironment> pluginEnvironment_;
    std::unique_ptr<mirror::PluginManager> pluginManager_;
    bool pluginHostLoopRan_ = false;
    std::atomic<bool> pluginHostQuit_{false};
    std::atomic<int> exitCode_{0};
};

} // namespace kvl::kavel_engine
