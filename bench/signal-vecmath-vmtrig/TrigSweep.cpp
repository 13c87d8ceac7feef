// Runs every float (all 2^32 bit patterns) through the float cosines, sines and tangents and
// reports the worst error against the double-precision reference, per function and level. By hand:
//   signal_trig_sweep [--threads N] [--levels 0,5] [--stride S] [name-substring ...]
// A function fails when its worst error exceeds its grade's bound (exit status 1).

#include "signal/vecmath/TrigTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Reads the options, then takes each chosen function through each chosen level in turn. Only the
// sweep inside one such pair is split over threads, so the rows come out in a fixed order and the
// times don't disturb each other.
int main(int argc, char** argv)
{
    unsigned threads = 4;
    std::vector<int> levels = {0, 5};
    std::uint64_t stride = 1;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::puts(
                "usage: signal_trig_sweep [--threads N] [--levels 0,5] [--stride S] [name-substring ...]\n"
                "Runs every float (every S-th bit pattern) through the cosines, sines and tangents whose\n"
                "names hold a substring, at each level, and prints each one's worst error against the\n"
                "double reference; exit status 1 when one exceeds its grade's bound.");
            return 0;
        }
        if (arg == "--threads" && i + 1 < argc) {
            // Text that isn't a number reads as 0 and is raised to 1, as are negative values. With
            // no worker at all nothing would be swept.
            threads = unsigned(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--stride" && i + 1 < argc) {
            stride = std::max<std::uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
        } else if (arg == "--levels" && i + 1 < argc) {
            levels.clear();
            // Takes each digit from 0 to 5 as a level of its own and skips other characters. So
            // "0,5" and "05" both give levels 0 and 5, and "0-3" gives 0 and 3, not a range.
            for (const char* p = argv[++i]; *p; ++p) {
                if (*p >= '0' && *p <= '5')
                    levels.push_back(*p - '0');
            }
        } else {
            names.push_back(arg);
        }
    }
    bool allWithinBounds = true;
    std::printf("%-18s %5s %12s %12s %16s %8s\n", "function", "level", "checked", "worst ulp", "at", "score");
    for (const auto& t : simd::test::trigFunctions()) {
        const auto& function = t.function;
        // One matching substring is enough, and with no names given every function runs.
        if (!names.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
                return std::strstr(function.name, n.c_str()) != nullptr;
            })) {
            continue;
        }
        for (int level : levels) {
            if (!simd::test::machineSupports(level))
                continue;
            const auto start = std::chrono::steady_clock::now();
            const simd::test::Sweep sweep = function.sweep(level);
            // Each worker merges into its own slot, so no lock is needed. The vector gets its full
            // size before the threads start and must not grow while they run.
            std::vector<simd::test::SweepResult> results(threads);
            std::vector<std::thread> workers;
            for (unsigned w = 0; w < threads; ++w) {
                // w is captured by value because the loop changes it while the threads run. The
                // rest is captured by reference, which holds because the joins below come before
                // those variables go out of scope.
                workers.emplace_back([&, w] {
                    // Interleaved chunks keep the threads' work even across the binades.
                    constexpr std::uint64_t chunk = 1ull << 20;
                    // The 2^32 patterns make 4096 chunks, and worker w takes chunks w, w + threads
                    // and so on. A binade has 2^23 patterns, or eight chunks, so with four threads
                    // each worker gets two from it. The chunk size divides 2^32, so the last chunk
                    // ends exactly there.
                    for (std::uint64_t first = w * chunk; first < (1ull << 32); first += threads * chunk) {
                        results[w].merge(simd::test::sweepPatterns(sweep, first, first + chunk, stride));
                    }
                });
            }
            for (auto& worker : workers)
                worker.join();
            simd::test::SweepResult total;
            for (const auto& r : results)
                total.merge(r);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The widths repeat those of the heading above, so change both together. Nine
            // significant digits identify a float uniquely, so a printed argument can be fed back
            // exactly.
            std::printf("%-18s %5d %12llu %12.4f %16.9g %8.4f  (%.0f s; worst score at %.9g)\n",
                        function.name, level, static_cast<unsigned long long>(total.checked), total.worstUlps,
                        double(total.worstUlpsArgument), total.worstScore, seconds,
                        double(total.worstScoreArgument));
            // A row can take long to compute, so it is pushed out at once even when the output
            // goes to a file or pipe.
            std::fflush(stdout);
            // A score of exactly 1.0 still passes. A failure only sets the flag, so the remaining
            // rows are still computed and printed.
            if (total.worstScore > 1.0)
                allWithinBounds = false;
        }
    }
    return allWithinBounds ? 0 : 1;
}
