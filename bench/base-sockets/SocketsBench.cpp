// Named pipes against the bare Unix-domain socket they are built on: a small request and its
// echo (the plug-in host's pattern: write, flush, wait for the answer) and bulk throughput.
// The client ends run on a thread of this process with plain socket calls. Also UUID::random.
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/UUID.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace base::core;

namespace {

// The flag picks one of the pair's two socket paths. A listener must already be bound there, so
// the server pipe has to be created before this is called.
int openEnd(const std::string& channel, bool toClient)
{
    const std::string path = NamedPipe::pipeName(String(channel.c_str()), toClient).toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The extra byte copies the terminating zero; path and zero together must fit sun_path, 108
    // bytes on Linux.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int handle = socket(AF_UNIX, SOCK_STREAM, 0);
    connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return handle;
}

// Copies what arrives on in back to out until in ends.
void echo(int in, int out)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = recv(in, buffer.data(), buffer.size(), 0);
        // Zero is the end of the stream and a negative value an error; both end the loop and with
        // it the client thread.
        if (got <= 0)
            return;
        // send may take fewer bytes than offered: of 4096 received, a first send of 1000 leaves
        // 3096 to go from offset 1000. MSG_NOSIGNAL turns a vanished reader into an error return
        // instead of a SIGPIPE that ends the process.
        for (ssize_t done = 0; done < got;) {
            const ssize_t sent =
                send(out, buffer.data() + done, static_cast<std::size_t>(got - done), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            done += sent;
        }
    }
}

// Reads and drops everything until in ends.
void drain(int in)
{
    std::vector<char> buffer(1 << 16);
    while (recv(in, buffer.data(), buffer.size(), 0) > 0) {
    }
}

struct PipeFixture
{
    explicit PipeFixture(bool echoing)
    {
        // The process id keeps parallel runs apart, the counter the fixtures within one run
        // (bench-1234-0, then bench-1234-1), as the library may call a benchmark function several
        // times while it settles the iteration count.
        const std::string channel = "bench-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        server = NamedServerPipe::create(String(channel.c_str()), true);
        // Both ends connect before waitForConnection because one thread does it all. Connecting a
        // Unix stream socket completes once it is queued at the listener, without an accept.
        toClient = openEnd(channel, true);
        fromClient = openEnd(channel, false);
        pipe = server->waitForConnection();
        client = echoing ? std::thread(echo, toClient, fromClient) : std::thread(drain, toClient);
    }
    ~PipeFixture()
    {
        // The join relies on this close: it ends the stream the client reads, so recv returns 0
        // and the thread leaves. The descriptors are closed after the join because the thread uses
        // them until then.
        pipe->getOutputStream()->close();
        client.join();
        ::close(toClient);
        ::close(fromClient);
    }

    // A plain int suffices while fixtures are made on one thread; registering these benchmarks
    // with several threads would need an atomic.
    static inline int counter = 0;
    SmartPtr<NamedServerPipe> server;
    SmartPtr<NamedPipe> pipe;
    int toClient = -1;
    int fromClient = -1;
    std::thread client;
};

void BM_NamedPipeRoundTrip(benchmark::State& state)
{
    PipeFixture fixture(true);
    // Request and answer share this buffer; the echo returns the same bytes, so every pass sends
    // the same message.
    std::vector<char> message(static_cast<std::size_t>(state.range(0)), 'm');
    OutputStream& out = *fixture.pipe->getOutputStream();
    InputStream& in = *fixture.pipe->getInputStream();
    for (auto _ : state) {
        out.write(message.data(), message.size());
        // The flush must precede the read: a request still held back in the stream would leave the
        // client nothing to echo, and both sides waiting.
        out.flush();
        in.readFully(message.data(), message.size());
    }
}
// Half the work happens on the client thread, so the wall clock counts; this thread's processor
// time would leave out the waiting.
BENCHMARK(BM_NamedPipeRoundTrip)->Arg(64)->Arg(4096)->UseRealTime();

void BM_SocketPairRoundTrip(benchmark::State& state)
{
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    // A socket pair carries both directions on each end, so the echo reads and writes the same
    // descriptor.
    std::thread client(echo, ends[1], ends[1]);
    std::vector<char> message(static_cast<std::size_t>(state.range(0)), 'm');
    for (auto _ : state) {
        send(ends[0], message.data(), message.size(), MSG_NOSIGNAL);
        // A stream keeps no message boundaries: 4096 bytes may arrive as 1000 and then 3096, so
        // reading goes on until the whole message is back.
        for (std::size_t done = 0; done < message.size();)
            done += static_cast<std::size_t>(recv(ends[0], message.data() + done, message.size() - done, 0));
    }
    // Shutting down the sending side makes the client's recv return 0 after the last byte, which
    // lets the join finish.
    shutdown(ends[0], SHUT_WR);
    client.join();
    ::close(ends[0]);
    ::close(ends[1]);
}
BENCHMARK(BM_SocketPairRoundTrip)->Arg(64)->Arg(4096)->UseRealTime();

void BM_NamedPipeThroughput(benchmark::State& state)
{
    // Without echoing the client only drains, so the writer isn't held up by answers nobody reads.
    PipeFixture fixture(false);
    std::vector<char> block(1 << 20, 'b');
    OutputStream& out = *fixture.pipe->getOutputStream();
    for (auto _ : state)
        out.write(block.data(), block.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_NamedPipeThroughput)->UseRealTime();

void BM_SocketPairThroughput(benchmark::State& state)
{
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    std::thread client(drain, ends[1]);
    std::vector<char> block(1 << 20, 'b');
    for (auto _ : state) {
        for (std::size_t done = 0; done < block.size();)
            done += static_cast<std::size_t>(
                send(ends[0], block.data() + done, block.size() - done, MSG_NOSIGNAL));
    }
    // Counts bytes handed to the socket. Those still buffered when the loop ends are drained
    // before the join, outside the timing.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block.size()));
    shutdown(ends[0], SHUT_WR);
    client.join();
    ::close(ends[0]);
    ::close(ends[1]);
}
BENCHMARK(BM_SocketPairThroughput)->UseRealTime();

void BM_UuidRandom(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(UUID::random());
}
BENCHMARK(BM_UuidRandom);

void BM_UuidTextRoundTrip(benchmark::State& state)
{
    // Made once outside the loop, so only formatting and parsing are timed.
    const UUID uuid = UUID::random();
    for (auto _ : state)
        benchmark::DoNotOptimize(UUID::parse(uuid.toString()));
}
BENCHMARK(BM_UuidTextRoundTrip);

} // namespace
