// Runs every float (all 2^32 bit patterns) through the vector-math functions and reports the
// worst error against the double-precision reference, per function and level. By hand:
//   signal_vecmath_sweep [--threads N] [--levels 0,5] [--stride S] [name-substring ...]
// A function fails when its worst error exceeds its grade's bound (exit status 1).

#include "signal/vecmath/VecMathTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The defaults check every bit pattern at levels 0 and 5; an empty names list selects every
// function.
struct Options
{
    unsigned threads = 4;
    std::vector<int> levels = {0, 5};
    std::uint64_t stride = 1;
    std::vector<std::string> names;
};

// Whatever is not a known option followed by a value becomes a name filter, including an option
// left without its value at the end.
Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::puts(
                "usage: signal_vecmath_sweep [--threads N] [--levels 0,5] [--stride S] [name-substring ...]\n"
                "Runs every float (every S-th bit pattern) through the vector-math functions whose names\n"
                "hold a substring, at each level, and prints each one's worst error against the double\n"
                "reference; exit status 1 when one exceeds its grade's bound.");
            std::exit(0);
        }
        if (arg == "--threads" && i + 1 < argc) {
            // Text that is not a number reads as 0 and is raised to 1; main divides by this count,
            // so it must not be zero.
            options.threads = unsigned(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--stride" && i + 1 < argc) {
            options.stride = std::max<std::uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
        } else if (arg == "--levels" && i + 1 < argc) {
            options.levels.clear();
            // Reads single characters, not numbers: digits 0 to 5 are levels and the rest is
            // skipped, so "0,5" and "05" mean the same. Order and repeats are kept.
            for (const char* p = argv[++i]; *p; ++p) {
                if (*p >= '0' && *p <= '5')
                    options.levels.push_back(*p - '0');
            }
        } else {
            options.names.push_back(arg);
        }
    }
    return options;
}

bool selected(const Options& options, const char* name)
{
    if (options.names.empty())
        return true;
    for (const auto& part : options.names) {
        if (std::strstr(name, part.c_str()) != nullptr)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    simdInit();
    bool allWithinBounds = true;
    std::printf("%-22s %5s %14s %16s %12s %8s\n", "function", "level", "checked", "worst ulp", "at", "score");
    for (const auto& function : simd::test::vecMathFunctions()) {
        if (!selected(options, function.name))
            continue;
        for (int level : options.levels) {
            // An unsupported level prints no row and does not count as a failure.
            if (!simd::test::machineSupports(level))
                continue;
            const auto start = std::chrono::steady_clock::now();
            const simd::test::Sweep sweep = function.sweep(level);
            // Interleaved slices keep the threads' work even across the binades.
            const std::uint64_t slices = options.threads;
            // Sized before the threads start, with one slot per slice, so each worker writes its
            // own element without a lock.
            std::vector<simd::test::SweepResult> results(slices);
            std::vector<std::thread> workers;
            for (std::uint64_t t = 0; t < slices; ++t) {
                // t is copied because the loop goes on changing it; the rest is captured by
                // reference, which holds because the workers are joined before those variables go
                // out of scope.
                workers.emplace_back([&, t] {
                    const std::uint64_t span = (1ull << 32) / slices;
                    const std::uint64_t first = t * span;
                    // The last slice takes the remainder: with 3 threads span is 1431655765, and
                    // one pattern is left over. The bounds are 64-bit because 2^32 does not fit in
                    // 32 bits.
                    const std::uint64_t end = t + 1 == slices ? (1ull << 32) : first + span;
                    results[t] = simd::test::sweepPatterns(sweep, first, end, options.stride);
                });
            }
            // The results may be merged only after every worker has finished.
            for (auto& worker : workers)
                worker.join();
            simd::test::SweepResult total;
            for (const auto& r : results)
                total.merge(r);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-22s %5d %14llu %16.4f %12.9g %8.4f  (%.0f s)\n", function.name, level,
                        static_cast<unsigned long long>(total.checked), total.worstUlps,
                        double(total.worstUlpsArgument), total.worstScore, seconds);
            // Shows each row as soon as it is done, even when the output goes to a pipe or file.
            std::fflush(stdout);
            // The score is the error relative to the grade's bound, so above 1 is a failure. The
            // sweep goes on, so the table still covers the remaining functions and levels.
            if (total.worstScore > 1.0)
                allWithinBounds = false;
        }
    }
    return allWithinBounds ? 0 : 1;
}
