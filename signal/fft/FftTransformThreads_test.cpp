// One spec serves any number of threads at once when each call has its own work buffer or none.
#include "signal/fft/FftReal.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace {

// Takes a single-threaded result first, then has four threads repeat the forward on the same spec
// and input and compare float for float, so interference through the spec or a shared work area
// shows as a mismatch.
TEST(FftTransformThreads, OneSpecServesConcurrentTransforms)
{
    for (std::int32_t order : {6, 13, 17, 18}) {
        const std::size_t n = std::size_t{1} << order;
        FftRealSpec* spec = nullptr;
        ASSERT_EQ(simdFftRealCreate(&spec, order, 2, 1), 0);
        std::int32_t workBytes = 0;
        ASSERT_EQ(simdFftRealBufferSize(spec, &workBytes), 0);
        std::vector<float> x(n);
        std::mt19937 gen{unsigned(order)};
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (float& f : x)
            f = dist(gen);
        std::vector<float> expected(n);
        ASSERT_EQ(simdFftRealForward(x.data(), expected.data(), spec, nullptr), 0);

        constexpr int threads = 4;
        // Each thread increments its own element and the main thread reads them after the joins,
        // so the counts need no lock; four rounds of two calls cap one at 8.
        std::vector<int> mismatches(threads, 0);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                std::vector<std::uint8_t> work(static_cast<std::size_t>(workBytes));
                std::vector<float> out(n);
                for (int round = 0; round < 4; ++round) {
                    std::uint8_t* w = t % 2 ? work.data() : nullptr; // half of them allocate their own
                    if (simdFftRealForward(x.data(), out.data(), spec, w) != 0 || out != expected)
                        ++mismatches[t];
                    // Inverting in place overwrites out with samples, so the next round's forward
                    // has to rebuild the whole spectrum to match again.
                    if (simdFftRealInverse(out.data(), out.data(), spec, w) != 0)
                        ++mismatches[t];
                }
            });
        }
        for (std::thread& th : pool)
            th.join();
        for (int t = 0; t < threads; ++t)
            EXPECT_EQ(mismatches[t], 0) << "order " << order << ", thread " << t;
        simdFftRealDestroy(spec);
    }
}

} // namespace
