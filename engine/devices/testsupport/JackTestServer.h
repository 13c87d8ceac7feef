#pragma once

#include "engine/devices/jack/JackLibrary.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace engine::devices::test {

// The JACK library, loaded.
engine::devices::JackDynamicLibrary& loadedJackLibrary();

// A `jackd -d dummy` of the caller's own (48 kHz, two physical ports each way, without real-time
// scheduling unless asked: a real-time server needs the right to it, and runs its clients'
// process threads at real-time priority too), named "tenvol-jack-" + `name`: JACK keeps a short table of
// servers in shared memory, and an entry left by a server that ended abnormally is cleared only by a server
// of the same name, so callers use fixed names of their own (a test its own name). Synchronous by default: a
// loaded machine then delays cycles instead of dropping a client's output. The constructor points this
// process's clients (and the programs it starts) at the server and waits until a client gets in
// (std::runtime_error when none does); the destructor stops it. What an earlier server of the
// name left in /dev/shm (one killed with its program) is removed before the start.
class DummyJackServer
{
public:
    explicit DummyJackServer(const std::string& name, int periodFrames = 256, bool synchronous = true,
                             bool realtime = false);
    ~DummyJackServer() { kill(15); }

    // Sends the signal, waits for the server to end, then removes what it left in /dev/shm under
    // its name.
    void kill(int signal);
    const std::string& name() const { return name_; }

private:
    void removeLeftovers() const;

    std::string name_;
    pid_t pid_ = -1;
};

// A second client of the server, "probe": its input port "probe:in" keeps what arrives from the
// first non-zero sample on (up to `capacity` samples); its output port "probe:out" stays silent.
class CaptureClient
{
public:
    explicit CaptureClient(std::size_t capacity = 10 * 48000);
    ~CaptureClient();
    CaptureClient(const CaptureClient&) = delete;
    CaptureClient& operator=(const CaptureClient&) = delete;

    jack_client_t* client() const { return client_; }
    std::size_t captured() const { return count_.load(std::memory_order_acquire); }
    std::vector<float> samples() const;

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::vector<float> samples_;
    std::atomic<std::size_t> count_{0};
};

} // namespace engine::devices::test
