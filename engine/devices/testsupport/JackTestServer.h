#pragma once

#include "engine/devices/jack/JackLibrary.h"

#include <string>
#include <sys/types.h>

namespace model::test {

// The JACK library, loaded.
kvl::preferences::JackDynamicLibrary& loadedJackLibrary();

// A `jackd -d dummy` of the caller's own (48 kHz, two physical ports each way, without real-time
// scheduling unless asked: a real-time server needs the right to it, and runs its clients'
// process threads at real-time priority too), named "tenvol-jack-" + `name`: JACK keeps a short table of
// servers in shared memory, and an entry left by a server that ended abnormally is cleared only by a server
// of the same name, so callers use fixed names of their own (a test its own name). Synchronous by default: a
// loaded machine then delays cycles instead of dropping a client's output. The constructor points this
// process's clients (and the programs it starts) at the server and waits until a client gets in
// (std::runtime_error when none does); the destructor stops it.
class DummyJackServer
{
public:
    explicit DummyJackServer(const std::string& name, int periodFrames = 256, bool synchronous = true,
                             bool realtime = false);
    ~DummyJackServer() { kill(15); }

    // Sends the signal and waits for the server to end.
    void kill(int signal);
    const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
};

} // namespace model::test
