/*
 * Binds the JACK client library's C functions to member pointers at run time, routes the library's
 * messages, and turns open-status bits into text. Resolving the symbols ends by installing one
 * callback for both error and info lines. That callback consults a per-thread pointer: with a
 * keeper set, the line is stored there, otherwise it goes straight to standard error. Keepers
 * nest, each restoring the one before it.
 */
#include "engine/devices/jack/JackLibrary.h"

#include "base/core/StandardStreams.h"
#include "base/core/String.h"

namespace engine::devices {

JackDynamicLibrary& JackDynamicLibrary::get() noexcept
{
    // Constructed on the first call; C++ makes that initialization thread-safe. Loading is a
    // separate step.
    static JackDynamicLibrary library;
    return library;
}

namespace {

// `Function` is deduced from the member passed in, so the cast takes its signature from the
// header. The compiler can't check that against the library: a wrong declaration there builds and
// misbehaves when called.
template <class Function>
void fetch(const base::core::DynamicLibrary& library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(library.getSymbol(name));
}

} // namespace

void JackDynamicLibrary::resolveSymbols()
{
    fetch(*this, getVersionString, "jack_get_version_string");
    fetch(*this, clientOpen, "jack_client_open");
    fetch(*this, clientClose, "jack_client_close");
    fetch(*this, getSampleRate, "jack_get_sample_rate");
    fetch(*this, getBufferSize, "jack_get_buffer_size");
    fetch(*this, portRegister, "jack_port_register");
    fetch(*this, portUnregister, "jack_port_unregister");
    fetch(*this, connect, "jack_connect");
    fetch(*this, disconnect, "jack_disconnect");
    fetch(*this, portGetBuffer, "jack_port_get_buffer");
    fetch(*this, portName, "jack_port_name");
    fetch(*this, portSetName, "jack_port_set_name");
    fetch(*this, getPorts, "jack_get_ports");
    fetch(*this, portByName, "jack_port_by_name");
    fetch(*this, portGetTotalLatency, "jack_port_get_total_latency");
    fetch(*this, portFlags, "jack_port_flags");
    fetch(*this, setProcessCallback, "jack_set_process_callback");
    fetch(*this, activate, "jack_activate");
    fetch(*this, deactivate, "jack_deactivate");
    fetch(*this, setTimebaseCallback, "jack_set_timebase_callback");
    fetch(*this, releaseTimebase, "jack_release_timebase");
    fetch(*this, transportStart, "jack_transport_start");
    fetch(*this, transportStop, "jack_transport_stop");
    fetch(*this, transportQuery, "jack_transport_query");
    fetch(*this, setSyncCallback, "jack_set_sync_callback");
    fetch(*this, setPortRegistrationCallback, "jack_set_port_registration_callback");
    fetch(*this, setBufferSizeCallback, "jack_set_buffer_size_callback");
    fetch(*this, setSampleRateCallback, "jack_set_sample_rate_callback");
    fetch(*this, onShutdown, "jack_on_shutdown");
    fetch(*this, free, "jack_free");
    fetch(*this, setErrorFunction, "jack_set_error_function");
    fetch(*this, setInfoFunction, "jack_set_info_function");
    // Both setters are themselves fetched pointers, so these calls must come after the fetches
    // above.
    setErrorFunction(&JackMessages::say);
    setInfoFunction(&JackMessages::say);
}

namespace {

// Innermost keeper on this thread; null means lines are written at once.
thread_local JackMessages* keeping = nullptr;

void writeJackLine(const std::string& line)
{
    base::core::standardError->writeLine(base::core::String::fromUtf8(("JACK: " + line).c_str()));
}

} // namespace

JackMessages::JackMessages() : outer_(keeping)
{
    keeping = this;
}

// Objects must end in reverse order of creation, on the thread that made them, or `keeping` is
// left pointing at a dead one. Lines not printed by now are lost.
JackMessages::~JackMessages()
{
    keeping = outer_;
}

void JackMessages::print()
{
    // Written directly, so an outer keeper doesn't collect them.
    for (const std::string& line : lines_)
        writeJackLine(line);
    lines_.clear();
}

void JackMessages::say(const char* line) noexcept
{
    // The caller is C code, which an exception must not unwind through. A null line counts as an
    // empty one.
    try {
        const std::string text = line ? line : "";
        if (keeping)
            keeping->lines_.push_back(text);
        else
            writeJackLine(text);
    } catch (...) {
        // Out of memory inside the library's call: the line is lost, the library goes on.
    }
}

const char* jackStatusText(std::uint32_t status) noexcept
{
    static constexpr struct
    {
        std::uint32_t bit;
        const char* text;
    } texts[] = {
        {0x02, "Invalid option used"},
        {0x10, "Unable to connect to the JACK server"},
        {0x20, "Communication error with the JACK server"},
        {0x80, "Unable to load internal client"},
        {0x100, "Unable to initialize client"},
        {0x400, "Client's protocol version does not match"},
        {0x01, "Overall operation failed"},
    };
    // Table order decides, not bit value: 0x11 matches 0x10 before the general 0x01, which
    // therefore stands last.
    for (const auto& entry : texts) {
        if (status & entry.bit)
            return entry.text;
    }
    return "Unknown Jack error";
}

} // namespace engine::devices
