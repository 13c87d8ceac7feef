#pragma once

#include "base/core/DynamicLibrary.h"

// Types only: the library itself is loaded at run time.
#include <jack/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine::devices {

// The JACK client library ("libjack.so.0"), loaded by name on first use and kept for the life of
// the process. Every function the engine calls is fetched by name when it loads; a missing one
// fails the load (IOException "Could not find symbol with name " + the name).
class JackDynamicLibrary final : public base::core::DynamicLibrary
{
public:
    static constexpr const char* libraryName = "libjack.so.0";

    // The process's one instance.
    static JackDynamicLibrary& get() noexcept;

    const char* (*getVersionString)() = nullptr;
    jack_client_t* (*clientOpen)(const char* name, jack_options_t options, jack_status_t* status,
                                 ...) = nullptr;
    int (*clientClose)(jack_client_t*) = nullptr;
    jack_nframes_t (*getSampleRate)(jack_client_t*) = nullptr;
    jack_nframes_t (*getBufferSize)(jack_client_t*) = nullptr;
    jack_port_t* (*portRegister)(jack_client_t*, const char* name, const char* type, unsigned long flags,
                                 unsigned long bufferSize) = nullptr;
    int (*portUnregister)(jack_client_t*, jack_port_t*) = nullptr;
    int (*connect)(jack_client_t*, const char* source, const char* destination) = nullptr;
    int (*disconnect)(jack_client_t*, const char* source, const char* destination) = nullptr;
    void* (*portGetBuffer)(jack_port_t*, jack_nframes_t) = nullptr;
    const char* (*portName)(const jack_port_t*) = nullptr;
    int (*portSetName)(jack_port_t*, const char* name) = nullptr;
    const char** (*getPorts)(jack_client_t*, const char* namePattern, const char* typePattern,
                             unsigned long flags) = nullptr;
    jack_port_t* (*portByName)(jack_client_t*, const char* name) = nullptr;
    jack_nframes_t (*portGetTotalLatency)(jack_client_t*, jack_port_t*) = nullptr;
    int (*portFlags)(const jack_port_t*) = nullptr;
    int (*setProcessCallback)(jack_client_t*, JackProcessCallback, void*) = nullptr;
    int (*activate)(jack_client_t*) = nullptr;
    int (*deactivate)(jack_client_t*) = nullptr;
    int (*setTimebaseCallback)(jack_client_t*, int conditional, JackTimebaseCallback, void*) = nullptr;
    int (*releaseTimebase)(jack_client_t*) = nullptr;
    void (*transportStart)(jack_client_t*) = nullptr;
    void (*transportStop)(jack_client_t*) = nullptr;
    jack_transport_state_t (*transportQuery)(const jack_client_t*, jack_position_t*) = nullptr;
    int (*setSyncCallback)(jack_client_t*, JackSyncCallback, void*) = nullptr;
    int (*setPortRegistrationCallback)(jack_client_t*, JackPortRegistrationCallback, void*) = nullptr;
    int (*setBufferSizeCallback)(jack_client_t*, JackBufferSizeCallback, void*) = nullptr;
    int (*setSampleRateCallback)(jack_client_t*, JackSampleRateCallback, void*) = nullptr;
    void (*onShutdown)(jack_client_t*, JackShutdownCallback, void*) = nullptr;
    // Frees what getPorts returned.
    void (*free)(void*) = nullptr;
    // Where the library's own error and info lines go; set to jackMessage when the library loads.
    void (*setErrorFunction)(void (*)(const char*)) = nullptr;
    void (*setInfoFunction)(void (*)(const char*)) = nullptr;

protected:
    void resolveSymbols() override;
};

// The process's JACK library, as its callers write it.
inline JackDynamicLibrary& jack() noexcept
{
    return JackDynamicLibrary::get();
}

// The JACK library's own lines, kept while an object of this class lives on the thread that says
// them (the library speaks on the caller's thread while it opens a client), else written to the
// engine's standard error as "JACK: " + the line. The library prints nothing itself once loaded.
class JackMessages
{
public:
    JackMessages();
    ~JackMessages();
    JackMessages(const JackMessages&) = delete;
    JackMessages& operator=(const JackMessages&) = delete;

    // Writes the lines kept so far as they would have gone without this object, and forgets them.
    void print();
    // Forgets the lines kept so far.
    void drop() noexcept { lines_.clear(); }

    // The library's error and info callback.
    static void say(const char* line) noexcept;

private:
    std::vector<std::string> lines_;
    JackMessages* outer_;
};

// The text of the first failure bit of a jack_client_open status, in the order the engine tests
// them; "Unknown Jack error" when none of them is set.
const char* jackStatusText(std::uint32_t status) noexcept;

} // namespace engine::devices
