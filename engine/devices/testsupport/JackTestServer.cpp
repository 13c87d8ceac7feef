#include "engine/devices/testsupport/JackTestServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace engine::devices::test {

engine::devices::JackDynamicLibrary& loadedJackLibrary()
{
    auto& library = engine::devices::JackDynamicLibrary::get();
    if (!library.isLoaded())
        library.load(base::core::String(engine::devices::JackDynamicLibrary::libraryName));
    return library;
}

DummyJackServer::DummyJackServer(const std::string& name, int periodFrames, bool synchronous, bool realtime)
    : name_("tenvol-jack-" + name)
{
    const std::string period = std::to_string(periodFrames);
    const char* scheduling = realtime ? "-R" : "-r";
    // What a server of this name left when its program died with it (killed, it removed nothing).
    removeLeftovers();
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    pid_ = fork();
    if (pid_ == 0) {
        // A test program that dies (a crash, ctest's time limit) takes its server with it: an
        // orphaned server keeps its name, and the next run's server of that name cannot start.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        // A generous client time-out when synchronous.
        if (synchronous)
            execlp("jackd", "jackd", "-n", name_.c_str(), scheduling, "-S", "-t", "5000", "-d", "dummy", "-r",
                   "48000", "-p", period.c_str(), "-C", "2", "-P", "2", static_cast<char*>(nullptr));
        else
            execlp("jackd", "jackd", "-n", name_.c_str(), scheduling, "-d", "dummy", "-r", "48000", "-p",
                   period.c_str(), "-C", "2", "-P", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto& jack = loadedJackLibrary();
    // Up to 30 s: a server starting beside a full test run can take many seconds.
    for (int attempt = 0; attempt < 600; ++attempt) {
        // The library says in several lines that the server is not there yet, at every attempt.
        const engine::devices::JackMessages quiet;
        jack_status_t status{};
        if (jack_client_t* probe = jack.clientOpen("probe-start", JackNoStartServer, &status)) {
            jack.clientClose(probe);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(9);
    throw std::runtime_error("jackd did not start: " + name_);
}

void DummyJackServer::kill(int signal)
{
    if (pid_ <= 0)
        return;
    // A server wedged on a loaded machine may never end on SIGTERM: after 30 s it is killed.
    ::kill(pid_, signal);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    removeLeftovers();
}

void DummyJackServer::removeLeftovers() const
{
    // A server stopped while a client is still registered (one whose end it has not yet seen, on a
    // loaded machine) keeps that client's semaphore, and a killed one keeps everything: its
    // semaphores "jack_sem.<uid>_<server>_<client>" and segments "jack_<server>_...". They carry the
    // server's name, which only this server had; the shared registry entries are left alone.
    const std::string semaphores = "jack_sem." + std::to_string(getuid()) + "_" + name_ + "_";
    const std::string segments = "jack_" + name_ + "_";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(semaphores, 0) == 0 || file.rfind(segments, 0) == 0)
            std::filesystem::remove(entry.path(), ignored);
    }
}

CaptureClient::CaptureClient(std::size_t capacity) : samples_(capacity)
{
    auto& jack = loadedJackLibrary();
    jack_status_t status{};
    client_ = jack.clientOpen("probe", JackNoStartServer, &status);
    if (!client_)
        throw std::runtime_error("the probe client could not join the server");
    in_ = jack.portRegister(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    out_ = jack.portRegister(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack.setProcessCallback(client_, &CaptureClient::process, this);
    jack.activate(client_);
}

CaptureClient::~CaptureClient()
{
    jack().deactivate(client_);
    jack().clientClose(client_);
}

std::vector<float> CaptureClient::samples() const
{
    return {samples_.begin(), samples_.begin() + std::ptrdiff_t(captured())};
}

int CaptureClient::process(jack_nframes_t frames, void* self)
{
    auto& probe = *static_cast<CaptureClient*>(self);
    const auto* in = static_cast<const float*>(jack().portGetBuffer(probe.in_, frames));
    std::size_t at = probe.count_.load(std::memory_order_relaxed);
    for (jack_nframes_t f = 0; f < frames && at < probe.samples_.size(); ++f) {
        if (at > 0 || in[f] != 0.0f)
            probe.samples_[at++] = in[f];
    }
    probe.count_.store(at, std::memory_order_release);
    return 0;
}

} // namespace engine::devices::test
