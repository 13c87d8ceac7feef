#include "engine/devices/jack/JackIoDevice.h"
#include "engine/devices/jack/JackLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace engine::devices;

// The texts of jack_client_open's failure bits: the first set bit in the engine's order wins.
TEST(JackStatus, BitsToTexts)
{
    const struct
    {
        std::uint32_t status;
        const char* text;
    } cases[] = {
        {0x02, "Invalid option used"},
        {0x10, "Unable to connect to the JACK server"},
        {0x20, "Communication error with the JACK server"},
        {0x80, "Unable to load internal client"},
        {0x100, "Unable to initialize client"},
        {0x400, "Client's protocol version does not match"},
        {0x01, "Overall operation failed"},
        {0x11, "Unable to connect to the JACK server"}, // failure with its reason: the reason
        {0x03, "Invalid option used"},
        {0x402, "Invalid option used"},
        {0x00, "Unknown Jack error"},
        {0x200, "Unknown Jack error"}, // a bit the engine does not name
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(jackStatusText(c.status)), c.text) << std::hex << c.status;
}

TEST(JackTimebase, BarBeatTick)
{
    const struct
    {
        double quarters;
        std::int32_t numerator, denominator;
        JackBarBeatTick expected;
    } cases[] = {
        {7.5, 3, 4, {3, 2, 480, 5760}}, {7.5, 6, 8, {3, 4, 0, 11520}}, {0, 4, 4, {1, 1, 0, 0}},
        {3.999, 4, 4, {1, 4, 959, 0}},  {4, 4, 4, {2, 1, 0, 3840}},
    };
    for (const auto& c : cases) {
        const JackBarBeatTick bbt = jackBarBeatTick(c.quarters, c.numerator, c.denominator);
        EXPECT_EQ(bbt.bar, c.expected.bar) << c.quarters << " " << c.numerator << "/" << c.denominator;
        EXPECT_EQ(bbt.beat, c.expected.beat) << c.quarters;
        EXPECT_EQ(bbt.tick, c.expected.tick) << c.quarters;
        EXPECT_EQ(bbt.barStartTick, c.expected.barStartTick) << c.quarters;
    }
}

// The process callback's view of JACK's transport, and the slow-sync handshake.
TEST(JackTransport, CyclesAndSyncHandshake)
{
    JackTransportFollower follower;
    using Cycle = JackTransportFollower::Cycle;
    auto same = [](Cycle a, Cycle b) {
        return a.starting == b.starting && a.start == b.start && a.stop == b.stop;
    };
    // Another client started the transport without a slow sync: starting, then started.
    EXPECT_TRUE(same(follower.cycle(JackTransportRolling), {true, true, false}));
    EXPECT_TRUE(same(follower.cycle(JackTransportRolling), {}));
    EXPECT_TRUE(same(follower.cycle(JackTransportStopped), {false, false, true}));
    EXPECT_TRUE(same(follower.cycle(JackTransportStopped), {}));

    // A start through Starting: the sync call announces it once and answers not ready until the
    // engine's transport has started; Rolling then only starts.
    bool starting = false;
    EXPECT_TRUE(follower.sync(JackTransportStopped, starting));
    EXPECT_FALSE(starting);
    EXPECT_FALSE(follower.sync(JackTransportStarting, starting));
    EXPECT_TRUE(starting);
    EXPECT_TRUE(same(follower.cycle(JackTransportStarting), {}));
    EXPECT_FALSE(follower.sync(JackTransportStarting, starting));
    EXPECT_FALSE(starting);
    follower.setReady();
    EXPECT_TRUE(follower.sync(JackTransportStarting, starting));
    EXPECT_FALSE(starting);
    EXPECT_TRUE(same(follower.cycle(JackTransportRolling), {false, true, false}));
    // The next start asks again.
    EXPECT_TRUE(same(follower.cycle(JackTransportStopped), {false, false, true}));
    EXPECT_FALSE(follower.sync(JackTransportStarting, starting));
    EXPECT_TRUE(starting);
    // ... and so does the start after one that JACK ended unanswered: stopped while starting, or
    // rolled at its sync timeout.
    for (const jack_transport_state_t ended : {JackTransportStopped, JackTransportRolling}) {
        EXPECT_TRUE(same(follower.cycle(JackTransportStarting), {}));
        follower.cycle(ended);
        follower.cycle(JackTransportStopped);
        EXPECT_FALSE(follower.sync(JackTransportStarting, starting));
        EXPECT_TRUE(starting) << ended;
    }
}

} // namespace
