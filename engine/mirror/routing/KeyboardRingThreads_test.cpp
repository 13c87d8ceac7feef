#include "engine/core/graph/BlockContext.h"
#include "engine/core/runtime/NoteInputRings.h"
#include "engine/mirror/routing/NoteSourceNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace kvl::mirror {
namespace {

// One writer (the MIDI service's reader) pushes a million key events into the computer keyboard's
// ring, waiting whenever it is full, while the audio thread's slices drain it through the
// keyboard's note source: every event arrives once, in order.
TEST(KeyboardRingThreads, AMillionKeyEventsArriveOnceInOrder)
{
    constexpr std::int32_t total = 1'000'000;
    auto rings = std::make_unique<engine::NoteInputRings>();
    ComputerKeyboardSourceNode keyboard(nullptr, &rings->computerKeyboard);
    std::atomic<bool> done{false};
    std::int64_t refused = 0;
    std::thread writer([&] {
        for (std::int32_t i = 0; i < total; ++i) {
            const engine::NoteEvent event{0, i % 2, i % 128, 0.5f, 0, float(i), 0, 0};
            while (!rings->computerKeyboard.tryPush(event)) {
                ++refused;
                std::this_thread::yield();
            }
        }
        done.store(true);
    });

    engine::BlockContext context;
    context.frames = 64;
    std::int32_t next = 0;
    bool ordered = true;
    for (;;) {
        const bool last = done.load();
        keyboard.processBlock(context);
        for (const engine::NoteEvent& event : keyboard.notes()) {
            ordered = ordered && event.position == float(next) && event.key == next % 128 && event.time == 0;
            ++next;
        }
        if (last && keyboard.notes().count() == 0)
            break;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(next, total);
    EXPECT_EQ(rings->computerKeyboard.droppedCount(), refused) << "every refusal is counted";
}

} // namespace
} // namespace kvl::mirror
