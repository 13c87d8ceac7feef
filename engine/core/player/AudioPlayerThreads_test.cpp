// The audio player with the "Media Queue" running on its own thread, as in the engine: starts and
// grains that move to other blocks post the prime location's jobs from the slice path.
#include "engine/core/player/AudioPlayerProcessor.h"
#include "engine/core/player/PlayerFixture.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

namespace engine {
namespace {

using namespace engine::testing;
using testsupport::atFrame;

constexpr std::int32_t rate = 48000;
constexpr std::int32_t slice = 64;

// A thousand slices with a start every 20 (at random places of a ten-second file, so the wanted
// blocks move) allocate nothing, also while the queue is held in a pass and the location's jobs
// run out. Afterwards the queue catches up and the last start plays the file's own frames.
TEST(AudioPlayerThreads, StartsAndBlockChangesAllocateNothing)
{
    TempFolder folder("player-threads");
    const auto value = [](std::int64_t f, std::int32_t c) { return frameValue(f, c); };
    const auto path = writeFile(folder / "long.wav", 10 * rate, 2, rate, value);
    MediaManager manager;
    manager.setQueueRunning(true);
    MediaItemReference* handle = manager.acquireSampleMediaItem(path, 0);
    TestNote note;
    note.stream_ = handle->item->getStream();
    note.markers = {{0, 0.0}, {20, 10.0}}; // two beats a second
    for (const std::int32_t mode : {AudioNoteSource::raw, AudioNoteSource::stretchSubbands}) {
        note.mode = mode;
        PlayerRun run(rate, slice);
        run.left.reserve(4000 * slice);
        run.right.reserve(4000 * slice);
        std::mt19937 places{std::uint32_t(mode)};
        {
            std::unique_lock held(manager.mediaLock(), std::defer_lock);
            testsupport::AllocationTrap trap;
            for (int s = 0; s < 1000; ++s) {
                if (s == 300)
                    held.lock(); // the queue is stuck in a pass for 200 slices
                if (s == 500)
                    held.unlock();
                if (s % 20 == 0) {
                    const double seconds = double(places() % 90) / 10;
                    const double offset = mode == AudioNoteSource::raw ? seconds : 2 * seconds;
                    run.player.start(atFrame(s % slice), true, note, offset);
                }
                run.run(slice);
                if (s % 8 == 0)
                    manager.wake();
            }
            EXPECT_EQ(trap.allocations(), 0) << trap.report() << " mode " << mode;
        }
        if (mode != AudioNoteSource::raw)
            continue;
        // Seven seconds in, at the file's rate: once its blocks are in, the output is the file.
        const auto started = std::int64_t(run.left.size());
        run.player.start(0, true, note, 7.0);
        bool playing = false;
        for (int s = 0; s < 3000 && !playing; ++s) {
            run.run(slice);
            manager.wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            playing = true;
            for (auto i = std::int64_t(run.left.size()) - slice; i < std::int64_t(run.left.size()); ++i)
                playing =
                    playing && std::fabs(run.left[std::size_t(i)] - value(7 * rate + i - started, 0)) < 1e-5f;
        }
        EXPECT_TRUE(playing);
    }
    manager.releaseReference(handle);
    manager.setQueueRunning(false);
}

} // namespace
} // namespace engine
