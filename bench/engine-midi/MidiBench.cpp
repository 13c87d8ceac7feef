// The MIDI service's hand-offs, per message.
//
// Ring: one value into a note-input ring and out again on one thread, against the same through a
// std::deque under a std::mutex (the hand-off a locked queue would cost each input callback).
// Callback to ring: a short message sent on the loopback port reaches the provider's input
// callback, is accepted and translated by a note input and lands in its ring, which the bench
// drains (the loopback's own delivery included). Callback to socket: 256 messages that no note
// input takes go through the input-event ring to "MIDI Client", which writes them to the
// application's connection; per message until the application has read all of their bytes.
#include "engine/core/runtime/MidiProvider.h"
#include "engine/core/runtime/NoteInputRings.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/MidiSystem.h"
#include "base/core/ServerSocket.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using base::core::MidiSystem;

void RingPushPop(benchmark::State& state)
{
    auto ring = std::make_unique<engine::NoteInputRing>();
    std::int32_t value = 0;
    for (auto _ : state) {
        ring->tryPush(0x00643C90);
        ring->tryPop(value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RingPushPop);

void MutexQueuePushPop(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<std::int32_t> queue;
    std::int32_t value = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(0x00643C90);
        }
        {
            std::lock_guard lock(mutex);
            value = queue.front();
            queue.pop_front();
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MutexQueuePushPop);

// A provider on a local connection with the loopback port open as input 0, and a note input 1
// that takes note-ons only.
struct Service
{
    Service()
    {
        listener = base::core::ServerSocket::listenLocal(0);
        engineSide = base::core::Socket::connectLocal(listener->getPort());
        application = listener->accept();
        provider = std::make_unique<engine::MidiProvider>(engineSide, ports, pools);
        provider->start();
        std::vector<std::uint8_t> bytes;
        const auto i32 = [&](std::int32_t v) {
            for (const int shift : {24, 16, 8, 0})
                bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> shift));
        };
        const std::size_t length = std::strlen(MidiSystem::loopbackName);
        bytes.push_back(2);
        i32(0);
        i32(static_cast<std::int32_t>(length));
        bytes.insert(bytes.end(), MidiSystem::loopbackName, MidiSystem::loopbackName + length);
        bytes.push_back(9);
        i32(0);
        i32(1);
        bytes.push_back(10);
        for (const std::int32_t v : {0, 1, 1, 0xF0, 0x90})
            i32(v);
        application->getOutputStream()->write(bytes.data(), bytes.size());
        application->getOutputStream()->flush();
        output.open();
        // The first wake-up writes the device lists: read them out of the way.
        provider->clientSemaphore().release();
        base::core::InputStream& in = *application->getInputStream();
        in.readInt32BigEndian();
        for (int list = 0; list < 2; ++list)
            for (std::int32_t count = in.readInt32BigEndian(); count > 0; --count)
                in.readString();
        // The note input is there once a note-on stops arriving at the application.
        engine::NoteInputRing& ring = provider->rings().noteInputs[1];
        std::int32_t value;
        while (!ring.tryPop(value)) {
            output.sendShortMessage(0x00643C90);
            provider->clientSemaphore().release();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (ring.tryPop(value)) {
        }
        // What reached the application meanwhile.
        while (in.available() > 0)
            in.readByte();
    }
    ~Service()
    {
        provider.reset();
        application = nullptr;
    }

    engine::BlockPools pools;
    std::shared_ptr<MidiSystem> ports = MidiSystem::createLoopback();
    base::core::SmartPtr<base::core::ServerSocket> listener;
    base::core::SmartPtr<base::core::Socket> engineSide;
    base::core::SmartPtr<base::core::Socket> application;
    std::unique_ptr<engine::MidiProvider> provider;
    base::core::MidiOutput output{ports, MidiSystem::loopbackName};
};

void CallbackToRing(benchmark::State& state)
{
    Service service;
    engine::NoteInputRing& ring = service.provider->rings().noteInputs[1];
    std::int32_t value = 0;
    for (auto _ : state) {
        service.output.sendShortMessage(0x00643C90);
        ring.tryPop(value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CallbackToRing)->UseRealTime();

void CallbackToSocket(benchmark::State& state)
{
    Service service;
    const auto batch = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint8_t> received(static_cast<std::size_t>(batch) * 16);
    base::core::InputStream& in = *service.application->getInputStream();
    for (auto _ : state) {
        for (std::int32_t i = 0; i < batch; ++i)
            service.output.sendShortMessage(0x000007B0);
        service.provider->clientSemaphore().release();
        in.readFully(received.data(), received.size());
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(CallbackToSocket)->Arg(256)->UseRealTime();

} // namespace
