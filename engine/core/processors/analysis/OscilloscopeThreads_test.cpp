#include "engine/core/processors/analysis/Oscilloscope.h"

#include "engine/core/processors/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;
using Point = Oscilloscope::Point;

// The application's side of the handshake: a ready frame (acquire) is copied and then freed
// (release). Signal A is a ramp of the frame number and B its negative, so a frame is whole when
// its points run on by one and B mirrors A.
TEST(OscilloscopeThreads, ReaderTakesWholeFramesOfARamp)
{
    std::vector<std::byte> record(Oscilloscope::recordBytes);
    std::atomic_ref<std::uint8_t> state(*reinterpret_cast<std::uint8_t*>(record.data()));
    std::atomic<bool> done{false};
    std::int32_t frames = 0, torn = 0;
    std::thread reader([&] {
        std::vector<Point> a(Oscilloscope::points), b(Oscilloscope::points);
        while (!done.load(std::memory_order_acquire) || state.load(std::memory_order_acquire) == 2) {
            if (state.load(std::memory_order_acquire) != 2) {
                std::this_thread::yield();
                continue;
            }
            std::int32_t count;
            std::memcpy(&count, record.data() + 16, sizeof count);
            std::memcpy(a.data(), record.data() + Oscilloscope::pointsAOffset,
                        sizeof(Point) * std::size_t(count));
            std::memcpy(b.data(), record.data() + Oscilloscope::pointsBOffset,
                        sizeof(Point) * std::size_t(count));
            state.store(0, std::memory_order_release);
            ++frames;
            for (std::int32_t i = 0; i < count; ++i)
                if ((i > 0 && a[std::size_t(i)].min != a[std::size_t(i) - 1].min + 1) ||
                    b[std::size_t(i)].min != -a[std::size_t(i)].max) {
                    ++torn;
                    break;
                }
        }
    });

    AudioSource a(64, 1), b(64, 1);
    Oscilloscope scope;
    Oscilloscope::Slice slice;
    slice.a = a.port.buffer();
    slice.b = b.port.buffer();
    slice.rate = 48000;
    slice.hasMode = true;
    slice.mode = 2;
    slice.frames = 64;
    // The first 11 slices fill the rings without a record, so that every frame is of the ramp.
    for (std::int64_t s = 0; s < 3000; ++s) {
        a.fill([&](std::int32_t i, std::int32_t) { return float(s * 64 + i); });
        b.fill([&](std::int32_t i, std::int32_t) { return -float(s * 64 + i); });
        scope.process(slice, s < 11 ? nullptr : record.data());
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_GT(frames, 0);
    EXPECT_EQ(torn, 0);
}

} // namespace
} // namespace engine
