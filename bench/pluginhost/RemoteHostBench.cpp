// The round trip of one process command to a plug-in in the host program: the engine side writes
// the command on its worker pipe and waits for the result while the host's worker thread runs the
// gain test plug-in on the shared block. Peers: the same 11 bytes out and 4 back over a bare
// Unix-domain socket pair to an echo thread, and an eventfd doorbell pair with the bytes in shared
// memory. Each reports the median and the 99th percentile of single round trips (µs).
#include "pluginhost/lib/RemotePluginHostProxy.h"

#include "base/core/Exception.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using Clock = std::chrono::steady_clock;

// Median and 99th percentile of the recorded round trips, as counters in microseconds.
void report(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

class SingleWorker final : public pluginhost::RemotePluginHostProxyManager
{
public:
    void onProxyDied(pluginhost::RemotePluginHostProxy&, const String&, bool) override {}
    std::int32_t currentWorkerIndex() override { return 0; }
};

class CreationReplies final : public pluginhost::PluginHostAsyncReplyHandler
{
public:
    void cancel() override {}
    void onReply(const SmartPtr<pluginhost::PluginHostReply>& reply) override
    {
        context = static_cast<pluginhost::CreatePluginInstanceReply&>(*reply).audioContext();
        done = true;
    }
    void onError(const String&) override { done = true; }
    SmartPtr<pluginhost::PluginAudioContext> context;
    std::atomic<bool> done{false};
};

// range(0): frames; range(1): instances, processed in turn, one round trip each.
void BM_hostProcessRoundTrip(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const auto count = static_cast<std::size_t>(state.range(1));
    SingleWorker manager;
    auto proxy =
        pluginhost::RemotePluginHostProxy::create(&manager, String(TENVOL_PLUGIN_HOST), 48000, 1024, 1);
    std::vector<SmartPtr<pluginhost::PluginAudioContext>> contexts;
    for (std::size_t i = 0; i < count; ++i) {
        auto replies = SmartPtr<CreationReplies>::fromNew(new CreationReplies);
        proxy->createPluginInstance(String(TENVOL_TESTPLUGIN_GAIN), 0, {}, replies, nullptr);
        while (!replies->done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!replies->context) {
            state.SkipWithError("the gain test plug-in could not be created");
            return;
        }
        replies->context->startProcessing();
        contexts.push_back(replies->context);
    }
    std::vector<double> micros;
    micros.reserve(1 << 20);
    std::size_t next = 0;
    try {
        for (auto _ : state) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(contexts[next]->process(frames, true, true));
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            next = (next + 1) % count;
        }
        for (auto& context : contexts)
            context->stopProcessing();
    } catch (const base::core::IOException& e) {
        state.SkipWithError(e.getMessage().toUtf8().c_str());
    }
    report(state, micros);
    contexts.clear();
    proxy->shutdown();
}
BENCHMARK(BM_hostProcessRoundTrip)->ArgsProduct({{32, 256}, {1, 8}})->UseRealTime();

// What a worker pipe costs: the start of a host program with range(0) worker pipes (launch until
// every pipe is connected), and the host's resident memory and threads once it serves; the
// engine's open descriptors grow by two a pipe. Shutting the host down is not timed.
void BM_hostStartWithPipes(benchmark::State& state)
{
    const auto pipes = static_cast<std::int32_t>(state.range(0));
    SingleWorker manager;
    double residentKb = 0, threads = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto proxy = pluginhost::RemotePluginHostProxy::create(&manager, String(TENVOL_PLUGIN_HOST), 48000,
                                                               1024, pipes);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        const std::string status = "/proc/" + std::to_string(proxy->hostProcessId()) + "/status";
        if (FILE* file = std::fopen(status.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, file)) {
                if (std::strncmp(line, "VmRSS:", 6) == 0)
                    residentKb = std::atof(line + 6);
                else if (std::strncmp(line, "Threads:", 8) == 0)
                    threads = std::atof(line + 8);
            }
            std::fclose(file);
        }
        proxy->shutdown();
    }
    state.counters["host_rss_kB"] = residentKb;
    state.counters["host_threads"] = threads;
}
BENCHMARK(BM_hostStartWithPipes)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(65)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The bare peer: 11 bytes to an echo thread that answers 4, over a socket pair.
void BM_socketPingPong(benchmark::State& state)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::thread echo([far = ends[1]] {
        std::uint8_t command[11];
        const std::uint8_t result[4] = {0, 0, 0, 1};
        while (recv(far, command, sizeof command, MSG_WAITALL) == sizeof command)
            if (send(far, result, sizeof result, MSG_NOSIGNAL) != sizeof result)
                break;
    });
    std::vector<double> micros;
    micros.reserve(1 << 20);
    std::uint8_t command[11] = {2};
    std::uint8_t result[4];
    for (auto _ : state) {
        const auto start = Clock::now();
        send(ends[0], command, sizeof command, MSG_NOSIGNAL);
        recv(ends[0], result, sizeof result, MSG_WAITALL);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    shutdown(ends[0], SHUT_RDWR);
    echo.join();
    close(ends[0]);
    close(ends[1]);
    report(state, micros);
}
BENCHMARK(BM_socketPingPong)->UseRealTime();

// The doorbell peer: the command in a shared block, an eventfd to ring each way.
void BM_eventfdDoorbell(benchmark::State& state)
{
    const int request = eventfd(0, EFD_CLOEXEC);
    const int answer = eventfd(0, EFD_CLOEXEC);
    struct Block
    {
        std::uint8_t command[11];
        std::int32_t result;
    } block{};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        std::uint64_t rung;
        while (read(request, &rung, sizeof rung) == sizeof rung && !stop.load()) {
            block.result = block.command[0];
            const std::uint64_t one = 1;
            if (write(answer, &one, sizeof one) != sizeof one)
                break;
        }
    });
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = Clock::now();
        block.command[0] = 2;
        const std::uint64_t one = 1;
        std::uint64_t rung;
        if (write(request, &one, sizeof one) != sizeof one || read(answer, &rung, sizeof rung) != sizeof rung)
            break;
        benchmark::DoNotOptimize(block.result);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    stop.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(request, &one, sizeof one);
    worker.join();
    close(request);
    close(answer);
    report(state, micros);
}
BENCHMARK(BM_eventfdDoorbell)->UseRealTime();

} // namespace
