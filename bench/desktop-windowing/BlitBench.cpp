// A full-HD pixel buffer (1920 × 1080, 32-bit ARGB, 8.3 MB) put on a window of that size on its own
// Xvfb, through the display connection's blit: with MIT-SHM (the server reads the shared segment;
// the blit waits for the round trip that says it has) and through the request stream (XPutImage).
// The peer is memcpy of the same 8.3 MB between two buffers.
#include "native/desktop-windowing/DisplayConnection.h"
#include "native/desktop-windowing/EventThreadHarness.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using windowing::test::VirtualServer;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr std::size_t bytes = std::size_t{width} * height * 4;

VirtualServer& server()
{
    static VirtualServer running({"-screen", "0", "1920x1080x24"});
    return running;
}

void blitFullHd(benchmark::State& state, bool sharedMemory)
{
    server();
    std::unique_ptr<windowing::DisplayConnection> connection =
        windowing::DisplayConnection::open(sharedMemory);
    if (!connection) {
        state.SkipWithError("no display");
        return;
    }
    const windowing::WindowId window =
        connection->createWindow({windowing::WindowKind::popup, {0, 0, width, height}});
    connection->show(window);
    windowing::PixelBitmap* bitmap = connection->createBitmap(width, height);
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    for (std::size_t i = 0; i < bytes; ++i)
        bitmap->bits[i] = static_cast<unsigned char>(i * 7);
    for (auto _ : state)
        connection->blit(*bitmap, window, 0, 0, width, height);
    // The last put has reached the server before the clock stops for good.
    connection->geometry(window);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    connection->releaseBitmap(bitmap);
    connection->destroyWindow(window);
}

void BM_BlitFullHdSharedMemory(benchmark::State& state)
{
    blitFullHd(state, true);
}

void BM_BlitFullHdPutImage(benchmark::State& state)
{
    blitFullHd(state, false);
}

void BM_MemcpyFullHdPeer(benchmark::State& state)
{
    std::vector<unsigned char> from(bytes, 1);
    std::vector<unsigned char> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_BlitFullHdSharedMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlitFullHdPutImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFullHdPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
