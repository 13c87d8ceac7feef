#include "engine/core/runtime/devices/MidiRealtimeRequests.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"
#include "engine/mirror/transport/TransportTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace kvl::mirror {
namespace {

// The transport's slices on one thread and the MIDI sender taking its requests on another: every
// clock the transport counts is taken exactly once, and the start and stop reach the sender.
TEST(TransportMidiThreads, SenderTakesEveryClockOnce)
{
    testsupport::TransportRig rig(48000, {}, 240);
    std::atomic<bool> done{false};
    std::int64_t taken = 0;
    bool startSeen = false, stopSeen = false;
    std::thread sender([&] {
        for (;;) {
            const bool finished = done.load(std::memory_order_acquire);
            startSeen |= rig.midi.takeStart();
            stopSeen |= rig.midi.takeStop();
            while (rig.midi.takeClock())
                ++taken;
            if (finished)
                return;
            std::this_thread::yield();
        }
    });
    rig.send(kvl::core::line::transport::message::readyToStart);
    for (std::int32_t s = 0; s < 3000; ++s)
        rig.slice(256);
    rig.send(kvl::core::line::transport::message::stopRequest);
    rig.slice(256);
    const double beats = rig.node.transportPosition();
    done.store(true, std::memory_order_release);
    sender.join();
    EXPECT_TRUE(startSeen);
    EXPECT_TRUE(stopSeen);
    EXPECT_NEAR(double(taken), std::floor(beats * 24) + 1, 1.0);
    EXPECT_EQ(rig.midi.pendingClocks(), 0);
}

} // namespace
} // namespace kvl::mirror
