// The MIDI provider's threads against input callbacks and the audio thread: the application (this
// test, over a local TCP connection) changes a note input without pause while several senders play
// note-ons into the loopback input and the "audio thread" drains the note input's ring. Every
// note-on ends up exactly once in the ring, refused by the full ring (counted), or at the
// application.
#include "engine/core/runtime/MidiProvider.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/MidiSystem.h"
#include "base/core/ServerSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using base::core::MidiSystem;

// The application's side of the connection: messages written under a lock, since two test
// threads write.
class Application
{
public:
    explicit Application(const base::core::SmartPtr<base::core::Socket>& socket) : socket_(socket) {}

    Application& u8(std::uint32_t value)
    {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    Application& i32(std::int32_t value)
    {
        for (const int shift : {24, 16, 8, 0})
            u8(static_cast<std::uint32_t>(value) >> shift);
        return *this;
    }
    Application& str(const char* ascii)
    {
        i32(static_cast<std::int32_t>(std::strlen(ascii)));
        for (const char* c = ascii; *c; ++c)
            u8(static_cast<std::uint8_t>(*c));
        return *this;
    }
    void send()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        socket_->getOutputStream()->write(bytes_.data(), bytes_.size());
        socket_->getOutputStream()->flush();
        bytes_.clear();
    }

private:
    base::core::SmartPtr<base::core::Socket> socket_;
    std::vector<std::uint8_t> bytes_;
    std::mutex mutex_;
};

// A provider on one end of a local connection, woken every millisecond, with the application's
// end of the connection.
struct ProviderRun
{
    explicit ProviderRun(std::shared_ptr<MidiSystem> ports)
        : listener(base::core::ServerSocket::listenLocal(0)),
          engineSide(base::core::Socket::connectLocal(listener->getPort())),
          applicationSide(listener->accept()),
          provider(std::make_unique<engine::MidiProvider>(engineSide, std::move(ports), pools))
    {
        provider->start();
        waker = std::thread([this] {
            while (!stopping.load()) {
                provider->senderSemaphore().release();
                provider->clientSemaphore().release();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ProviderRun() { stop(); }
    // The waker ends, then the provider.
    void stop()
    {
        if (!waker.joinable())
            return;
        stopping = true;
        waker.join();
        provider.reset();
    }

    engine::BlockPools pools;
    base::core::SmartPtr<base::core::ServerSocket> listener;
    base::core::SmartPtr<base::core::Socket> engineSide;
    base::core::SmartPtr<base::core::Socket> applicationSide;
    std::unique_ptr<engine::MidiProvider> provider;
    std::atomic<bool> stopping{false};
    std::thread waker;
};

TEST(MidiProviderThreads, NoteInputChangesAreSafeAgainstTheInputCallbacks)
{
    const std::shared_ptr<MidiSystem> ports = MidiSystem::createLoopback();
    ProviderRun run(ports);
    const auto& applicationSide = run.applicationSide;
    engine::MidiProvider* provider = run.provider.get();

    Application application(applicationSide);
    // The input and the output open, the note input set up, then a start marker (0xF5) through the
    // loopback: once it is back, the input is open.
    application.u8(2).i32(0).str(MidiSystem::loopbackName).u8(3).i32(0).str(MidiSystem::loopbackName);
    application.u8(9).i32(0).i32(1).u8(10).i32(0).i32(1).i32(1).i32(0xF0).i32(0x90);
    application.u8(6).i32(0).i32(0xF5).send();

    // The engine's messages: short messages counted, the end marker (0xF6) awaited.
    std::int64_t atApplication = 0;
    std::atomic<bool> started{false};
    std::thread reader([&] {
        base::core::InputStream& in = *applicationSide->getInputStream();
        for (;;) {
            const std::int32_t type = in.readInt32BigEndian();
            if (type == 3) {
                for (int list = 0; list < 2; ++list)
                    for (std::int32_t count = in.readInt32BigEndian(); count > 0; --count)
                        in.readString();
                continue;
            }
            ASSERT_EQ(type, 1);
            in.readInt32BigEndian();
            in.readInt32BigEndian();
            const std::int32_t message = in.readInt32BigEndian();
            if (message == 0xF6)
                return;
            if (message == 0xF5)
                started = true;
            else
                ++atApplication;
        }
    });

    while (!started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    constexpr std::int32_t senders = 3;
    constexpr std::int32_t perSender = 5000;
    std::atomic<std::int32_t> playing{senders};
    std::vector<std::thread> threads;
    for (std::int32_t s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            base::core::MidiOutput output(ports, MidiSystem::loopbackName);
            ASSERT_TRUE(output.open());
            for (std::int32_t i = 0; i < perSender; ++i)
                output.sendShortMessage(0x00400090u | std::uint32_t(s) | std::uint32_t(i % 128) << 8);
            playing.fetch_sub(1);
        });
    }
    std::thread editor([&] {
        while (playing.load() > 0) {
            application.u8(11).i32(0).i32(1);
            for (int key = 0; key < 128; ++key)
                application.u8(static_cast<std::uint32_t>(key));
            application.u8(10).i32(0).i32(1).i32(1).i32(0xF0).i32(0x90);
            application.u8(14).i32(0).i32(1).u8(9).i32(0).i32(1);
            application.u8(10).i32(0).i32(1).i32(1).i32(0xF0).i32(0x90).send();
        }
    });

    std::int64_t inRing = 0;
    engine::NoteInputRing& ring = provider->rings().noteInputs[1];
    while (playing.load() > 0)
        inRing += ring.drain([](std::int32_t) {});
    for (std::thread& thread : threads)
        thread.join();
    editor.join();
    application.u8(6).i32(0).i32(0xF6).send();
    reader.join();
    inRing += ring.drain([](std::int32_t) {});

    EXPECT_EQ(inRing + ring.droppedCount() + atApplication, std::int64_t(senders) * perSender);
    EXPECT_EQ(provider->droppedInputEvents(), 0);
}

// Ports whose names the test changes; none can be opened.
class ChangingPorts final : public MidiSystem
{
public:
    std::vector<base::core::String> inputNames() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inputs_;
    }
    std::vector<base::core::String> outputNames() override { return {}; }
    std::unique_ptr<InputPort> openInput(std::int32_t, InputSink&) override
    {
        throw base::core::IOException("not here");
    }
    std::unique_ptr<OutputPort> openOutput(std::int32_t) override
    {
        throw base::core::IOException("not here");
    }
    void setInputs(std::vector<base::core::String> names)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_ = std::move(names);
    }

private:
    std::mutex mutex_;
    std::vector<base::core::String> inputs_;
};

// Empty lists are never sent; a change is sent at the first wake-up 2000 ms or more after the
// previous check, and only a change.
TEST(MidiProviderThreads, DeviceListsGoOutWhenTheyChangeAtMostEveryTwoSeconds)
{
    const auto ports = std::make_shared<ChangingPorts>();
    ProviderRun run(ports);
    base::core::SmartPtr<base::core::Socket> applicationSide = run.applicationSide;
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the first check: empty, not sent
    const auto changed = std::chrono::steady_clock::now();
    ports->setInputs({base::core::String("A"), base::core::String("B")});

    base::core::InputStream& in = *applicationSide->getInputStream();
    EXPECT_EQ(in.readInt32BigEndian(), 3);
    const auto arrived = std::chrono::steady_clock::now();
    EXPECT_GE(arrived - changed, std::chrono::milliseconds(1900)) << "not before the next check is due";
    ASSERT_EQ(in.readInt32BigEndian(), 2);
    EXPECT_EQ(in.readString(), base::core::String("A"));
    EXPECT_EQ(in.readString(), base::core::String("B"));
    EXPECT_EQ(in.readInt32BigEndian(), 0);

    // Back to no inputs: that is a change too.
    ports->setInputs({});
    EXPECT_EQ(in.readInt32BigEndian(), 3);
    EXPECT_EQ(in.readInt32BigEndian(), 0);
    EXPECT_EQ(in.readInt32BigEndian(), 0);
    run.stop();
    std::uint8_t byte = 0;
    bool more = false;
    try {
        more = in.read(&byte, 1) > 0;
    } catch (const base::core::IOException&) {
        // The engine's side is shut down.
    }
    EXPECT_FALSE(more) << "nothing else was sent";
}

} // namespace
