// The MIDI service over loopback TCP against tenvol-appserver: the application's messages played by
// the server's "ControlSurfaceService" connection, the engine's recorded there byte for byte, the
// hardware reached through the loopback port. One test runs the engine program itself.
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"

#include "engine/core/runtime/MidiProvider.h"

#include "testsupport/appserver/AppServerProcess.h"

#include "base/core/Assertion.h"
#include "base/core/MidiSystem.h"
#include "base/core/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::AppServerProcess;

const std::string loopback = base::core::MidiSystem::loopbackName;

// Wire forms as hex text, the way the server's midi- commands take and give bytes.
std::string hexByte(std::uint32_t value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}
std::string u8(std::uint32_t value)
{
    return hexByte(value);
}
std::string i32(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    return hexByte(bits >> 24) + hexByte(bits >> 16) + hexByte(bits >> 8) + hexByte(bits);
}
std::string f32(float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return hexByte(bits) + hexByte(bits >> 8) + hexByte(bits >> 16) + hexByte(bits >> 24);
}
std::string str(const std::string& ascii)
{
    std::string hex = i32(static_cast<std::int32_t>(ascii.size()));
    for (const char c : ascii)
        hex += hexByte(static_cast<std::uint8_t>(c));
    return hex;
}
std::string repeated(std::size_t count, std::uint32_t byte)
{
    std::string hex;
    for (std::size_t i = 0; i < count; ++i)
        hex += hexByte(byte);
    return hex;
}

// The engine's messages.
std::string shortIn(std::int32_t slot, std::uint32_t message)
{
    return i32(1) + i32(slot) + i32(1) + i32(static_cast<std::int32_t>(message));
}
std::string deviceListsOfLoopback()
{
    return i32(3) + i32(1) + str(loopback) + i32(1) + str(loopback);
}

// A provider of this process on a connection to the server's MIDI service, over a loopback port
// system of its own, woken every 2 ms as an engine's slices wake it (pausable).
struct Service
{
    Service()
        : ports(base::core::MidiSystem::createLoopback()),
          server(TENVOL_APPSERVER, "kavel", kvl::kavel_engine::testsupport::configurationText(0),
                 {"--no-meter-memory"})
    {
        socket = base::core::Socket::connectLocal(server.port());
        socket->registerService("ControlSurfaceService", "ControlSurfaceService");
        provider = std::make_unique<engine::MidiProvider>(socket, ports, pools);
        provider->start();
        waker = std::thread([this] {
            while (!stopping.load()) {
                if (!paused.load()) {
                    provider->senderSemaphore().release();
                    provider->clientSemaphore().release();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // The first wake-up reports the loopback port.
        EXPECT_EQ(take(deviceListsOfLoopback()), deviceListsOfLoopback());
    }
    ~Service()
    {
        stopping = true;
        waker.join();
        provider.reset();
    }

    void send(const std::string& hex) { ASSERT_EQ(server.command("midi-send " + hex), "ok"); }
    // What the engine wrote next, as long as expected.
    std::string take(const std::string& expected)
    {
        return server.command("midi-take " + std::to_string(expected.size() / 2) + " 10000");
    }
    // Waits until the reader has handled everything sent so far: a message that comes back.
    void sync(std::uint32_t marker)
    {
        send(u8(6) + i32(0) + i32(static_cast<std::int32_t>(marker)));
        EXPECT_EQ(take(shortIn(0, marker)), shortIn(0, marker));
    }
    void openLoopback()
    {
        send(u8(2) + i32(0) + str(loopback) + u8(3) + i32(0) + str(loopback));
        sync(0xF6);
    }

    engine::BlockPools pools;
    std::shared_ptr<base::core::MidiSystem> ports;
    AppServerProcess server;
    base::core::SmartPtr<base::core::Socket> socket;
    std::unique_ptr<engine::MidiProvider> provider;
    std::atomic<bool> stopping{false};
    std::atomic<bool> paused{false};
    std::thread waker;
};

TEST(MidiService, ShortAndSystemExclusiveMessagesRoundTrip)
{
    Service service;
    service.openLoopback();
    service.send(u8(6) + i32(0) + i32(0x00643C90));
    EXPECT_EQ(service.take(shortIn(0, 0x00643C90)), shortIn(0, 0x00643C90));

    // 2500 bytes out come back as buffers of 1024, 1024 and 452.
    service.send(u8(7) + i32(0) + i32(2500) + repeated(2500, 0x55));
    const std::string expected = i32(2) + i32(0) + i32(1024) + repeated(1024, 0x55) + i32(2) + i32(0) +
                                 i32(1024) + repeated(1024, 0x55) + i32(2) + i32(0) + i32(452) +
                                 repeated(452, 0x55);
    EXPECT_EQ(service.take(expected), expected);

    // Messages for a slot that was never acquired, and out-of-range ones, go nowhere.
    service.send(u8(6) + i32(9) + i32(0x90) + u8(6) + i32(300) + i32(0x90) + u8(7) + i32(9) + i32(1) +
                 u8(0xF0));
    service.sync(0xF6);
    // Note-input messages for an input slot never opened are read in full and ignored, unknown ids
    // and all.
    service.send(u8(9) + i32(7) + i32(1) + u8(10) + i32(7) + i32(1) + i32(2) + i32(0) + i32(0) + i32(0xF0) +
                 i32(0x90) + u8(11) + i32(7) + i32(1) + repeated(128, 0xFF) + u8(16) + i32(7) + i32(1) +
                 u8(0x90) + u8(60) + u8(100) + u8(21) + i32(7) + i32(1) + u8(1) + u8(0) + u8(48) + u8(14) +
                 i32(7) + i32(1));
    service.sync(0xF6);
    EXPECT_TRUE(service.provider->isReading());
}

TEST(MidiService, ForwardingAndNoteInputsRouteWhatArrives)
{
    Service service;
    service.openLoopback();
    // Forward all notes: a note-on of velocity 0 is message 5, one of velocity 100 message 4.
    service.send(u8(19) + u8(1) + u8(6) + i32(0) + i32(0x00003C93) + u8(6) + i32(0) + i32(0x00643C93));
    const std::string notes =
        i32(5) + i32(0) + i32(3) + i32(60) + i32(4) + i32(0) + i32(3) + i32(60) + i32(100);
    EXPECT_EQ(service.take(notes), notes);

    // Controller forwarding (channel 2, controller 7): message 6; note inputs do not see it.
    service.send(u8(19) + u8(0) + u8(9) + i32(0) + i32(5) + u8(10) + i32(0) + i32(5) + i32(1) + i32(0) +
                 i32(0) + u8(18) + i32(0) + i32(7) + i32(2) + u8(1) + u8(6) + i32(0) + i32(0x006407B2));
    const std::string controller = i32(6) + i32(0) + i32(2) + i32(7) + i32(100);
    EXPECT_EQ(service.take(controller), controller);

    // The note input with id 5 takes everything else and consumes it: nothing reaches the
    // application, its ring holds the message.
    std::vector<std::int32_t> ring;
    const auto drainRing = [&] {
        service.provider->rings().noteInputs[5].drain([&](std::int32_t value) { ring.push_back(value); });
    };
    service.send(u8(6) + i32(0) + i32(0x00643C90));
    // The loopback port delivers on its own thread: consuming stays on until the message is in.
    const auto arrival = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ring.empty() && std::chrono::steady_clock::now() < arrival) {
        drainRing();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    service.send(u8(13) + i32(0) + i32(5) + u8(0)); // consume off from here on
    service.sync(0xF6);
    drainRing();
    EXPECT_EQ(ring, (std::vector<std::int32_t>{0x00643C90, 0xF6}));

    // An unknown note-input id ends the reader.
    service.send(u8(13) + i32(0) + i32(99) + u8(0));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service.provider->isReading() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(service.provider->isReading());
}

TEST(MidiService, KeyboardNotesReachTheirRingsAtTimeZero)
{
    Service service;
    service.send(u8(22) + i32(60) + f32(0.5f) + u8(23) + i32(60) + f32(0.0f) + u8(24) + i32(61) + f32(1.0f) +
                 u8(27) + i32(61) + f32(0.25f) + u8(28) + i32(128) + f32(1.0f));
    service.openLoopback();
    std::vector<engine::NoteEvent> computer;
    std::vector<engine::NoteEvent> onscreen;
    service.provider->rings().computerKeyboard.drain(
        [&](const engine::NoteEvent& e) { computer.push_back(e); });
    service.provider->rings().onscreenKeyboard.drain(
        [&](const engine::NoteEvent& e) { onscreen.push_back(e); });
    ASSERT_EQ(computer.size(), 2u);
    ASSERT_EQ(onscreen.size(), 2u) << "key 128 is dropped";
    const auto expect = [](const engine::NoteEvent& e, std::int32_t kind, std::int32_t key, float value,
                           float to) {
        EXPECT_EQ(e.time, 0);
        EXPECT_EQ(e.kind, kind);
        EXPECT_EQ(e.key, key);
        EXPECT_EQ(e.value, value);
        EXPECT_EQ(e.to, to);
        EXPECT_EQ(e.position, 0.0f);
    };
    expect(computer[0], 0, 60, 0.5f, 0.0f);
    expect(computer[1], 1, 60, 0.0f, 0.0f);
    expect(onscreen[0], 0, 61, 1.0f, 0.0f);
    expect(onscreen[1], 5, 61, 0.25f, 0.25f);
}

TEST(MidiService, ClockSendsStartThenStopThenTheClocks)
{
    Service service;
    service.openLoopback();
    service.send(u8(8) + i32(0) + u8(1));
    service.sync(0xF6);
    // One wake-up with everything pending, set in the reverse order.
    service.paused = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the wake-ups already given run out
    for (int i = 0; i < 3; ++i)
        service.provider->addPendingClock();
    service.provider->setPendingStop();
    service.provider->setPendingStart();
    service.paused = false;
    const std::string clock =
        shortIn(0, 0xFA) + shortIn(0, 0xFC) + shortIn(0, 0xF8) + shortIn(0, 0xF8) + shortIn(0, 0xF8);
    EXPECT_EQ(service.take(clock), clock);
    // With the flag off no clock goes out.
    service.send(u8(8) + i32(0) + u8(0));
    service.sync(0xF6);
    service.provider->addPendingClock();
    service.sync(0xF7);
}

TEST(MidiService, OutputsCountTheirUsersAndNeverBelowZero)
{
    Service service;
    service.openLoopback();
    // Slot 1 goes to the loopback too: two acquires (the second name does not count), one release
    // leave it open.
    service.send(u8(3) + i32(1) + str(loopback) + u8(3) + i32(1) + str("another name") + u8(5) + i32(1) +
                 u8(6) + i32(1) + i32(0x01));
    EXPECT_EQ(service.take(shortIn(0, 0x01)), shortIn(0, 0x01));
    // The second release closes it (0x02 goes nowhere); the third does nothing, so one acquire opens
    // it again, under its first name.
    service.send(u8(5) + i32(1) + u8(6) + i32(1) + i32(0x02) + u8(5) + i32(1) + u8(3) + i32(1) + str("x") +
                 u8(6) + i32(1) + i32(0x03));
    EXPECT_EQ(service.take(shortIn(0, 0x03)), shortIn(0, 0x03));
}

// An unknown type byte is skipped and the messages behind it arrive, with assertions off and on:
// under assertions the report (no dialog is asked for: it throws) costs the reader nothing.
TEST(MidiService, UnknownTypesCostOneByteAndNeverEndTheReader)
{
    Service service;
    service.openLoopback();
    for (const bool assertions : {false, true}) {
        SCOPED_TRACE(assertions ? "assertions on" : "assertions off");
        base::core::assertionsEnabled = assertions;
        service.send(u8(6) + i32(0) + i32(0x01) + u8(0) + u8(20) + u8(255) + u8(6) + i32(0) + i32(0x02));
        EXPECT_EQ(service.take(shortIn(0, 0x01) + shortIn(0, 0x02)), shortIn(0, 0x01) + shortIn(0, 0x02));
        EXPECT_TRUE(service.provider->isReading());
    }
    base::core::assertionsEnabled = true;
}

// The loopback MIDI port switched on and a folder for the engine, both until the engine is gone
// (a base, so that they come before the engine and go after it).
struct LoopbackSetting
{
    LoopbackSetting() : folder(::testing::TempDir() + "tenvol-midi-engine-" + std::to_string(::getpid()))
    {
        ::setenv("TENVOL_MIDI_LOOPBACK", "1", 1);
        std::filesystem::create_directories(folder);
    }
    ~LoopbackSetting()
    {
        ::unsetenv("TENVOL_MIDI_LOOPBACK");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

// The engine program on the loopback port, logged into its configuration, with the MIDI service's
// first report (the loopback port) taken.
struct LoopbackEngine : LoopbackSetting
{
    explicit LoopbackEngine(
        const std::string& configuration = kvl::kavel_engine::testsupport::configurationText(0))
        : meter("tenvol-midi-meter-" + std::to_string(::getpid())),
          server(TENVOL_APPSERVER, "kavel", configuration, {"--meter-memory", meter}),
          engine(KAVEL_ENGINE, {std::to_string(server.port())}, meter, folder)
    {
        EXPECT_EQ(server.serviceCommand("engine_configuration", "login 20000").rfind("user=", 0), 0u);
        EXPECT_EQ(
            server.command("midi-take " + std::to_string(deviceListsOfLoopback().size() / 2) + " 20000"),
            deviceListsOfLoopback());
    }
    // Drops the configuration connection: the engine's exit code.
    std::optional<int> stop()
    {
        EXPECT_EQ(server.serviceCommand("engine_configuration", "drop"), "ok");
        return engine.wait(30000);
    }

    std::string meter;
    AppServerProcess server;
    kvl::kavel_engine::testsupport::EngineRun engine;
};

// The engine program serves the MIDI service on its first connection: the configuration's update
// cycle wakes it while no document runs.
TEST(MidiService, TheEngineProgramServesItThroughTheLoopbackPort)
{
    LoopbackEngine program;
    ASSERT_EQ(program.server.command("midi-send " + u8(2) + i32(4) + str(loopback) + u8(3) + i32(4) +
                                     str(loopback) + u8(6) + i32(4) + i32(0x00403C90)),
              "ok");
    EXPECT_EQ(program.server.command("midi-take 16 20000"), shortIn(4, 0x00403C90));
    EXPECT_EQ(program.stop(), 0) << program.engine.standardError();
    EXPECT_EQ(program.server.command("closed ControlSurfaceService 10000"), "closed");
}

// The configuration's assertions switch reaches the engine program's MIDI service: off at login,
// or switched off by the application later, an unknown message type passes without a word; on, the
// first one is reported on the console. The input goes on in every case.
TEST(MidiService, TheConfigurationsAssertionsSwitchDecidesWhetherAnUnknownTypeIsReported)
{
    struct Case
    {
        const char* name;
        bool atLogin;
        bool changedTo; // the application's change after login, when it differs from atLogin
        bool reported;
    };
    const Case cases[] = {
        {"off at login", false, false, false},
        {"switched off after login", true, false, false},
        {"on", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string configuration = kvl::kavel_engine::testsupport::configurationText(0);
        if (!c.atLogin) {
            const std::string on = "are_engine_assertions_enabled : true";
            configuration.replace(configuration.find(on), on.size(), "are_engine_assertions_enabled : false");
        }
        LoopbackEngine program(configuration);
        AppServerProcess& server = program.server;
        if (c.changedTo != c.atLogin) {
            const std::int64_t sentBefore = std::stoll(server.serviceCommand("engine_configuration", "sent"));
            ASSERT_EQ(server.serviceCommand("engine_configuration",
                                            R"(send { class : "olvest_protocol.bool_value_change_request", )"
                                            R"(data : { object_id : 1, property_id : 5369, value : )" +
                                                std::string(c.changedTo ? "true" : "false") + " } }"),
                      "ok");
            // The engine answers nothing to a value change: wait until the server has written it,
            // then give the engine's reader time to apply it (generous: CI machines are loaded).
            ASSERT_GT(std::stoll(server.serviceCommand(
                          "engine_configuration", "wait-sent " + std::to_string(sentBefore + 1) + " 60000")),
                      sentBefore);
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        ASSERT_EQ(server.command("midi-send " + u8(2) + i32(4) + str(loopback) + u8(3) + i32(4) +
                                 str(loopback) + u8(20) + u8(6) + i32(4) + i32(0x00403C90)),
                  "ok");
        EXPECT_EQ(server.command("midi-take 16 20000"), shortIn(4, 0x00403C90));
        EXPECT_EQ(program.stop(), 0) << program.engine.standardError();
        EXPECT_EQ(program.engine.standardError().find("Unknown message type 20") != std::string::npos,
                  c.reported)
            << program.engine.standardError();
    }
}

// A hostile application on the engine program's MIDI service: type bytes it does not know cost
// their byte, and the note input goes on: the message behind them still comes back.
TEST(HostilePeer, UnknownMidiServiceBytesLeaveTheEngineProgramsNoteInputRunning)
{
    LoopbackEngine program;
    ASSERT_EQ(program.server.command("midi-send " + u8(2) + i32(4) + str(loopback) + u8(3) + i32(4) +
                                     str(loopback)),
              "ok");
    for (std::uint32_t marker : {0x00403C90u, 0x00403E90u}) {
        ASSERT_EQ(program.server.command("midi-send " + u8(255) + u8(0) + u8(20) + u8(6) + i32(4) +
                                         i32(static_cast<std::int32_t>(marker))),
                  "ok");
        EXPECT_EQ(program.server.command("midi-take 16 20000"), shortIn(4, marker))
            << program.engine.standardError();
    }
    EXPECT_EQ(program.stop(), 0) << program.engine.standardError();
}

} // namespace
