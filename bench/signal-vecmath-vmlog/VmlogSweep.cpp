// Every float through every grade of the logarithms, arctangent and hyperbolic cosine and
// sine, at level 0 and level 5, against a double reference; prints each worst error in units
// of the last place and against the grade's bound. Run by hand (a few minutes on 8 threads):
//     signal_vecmath_vmlog_sweep [name-filter]
// Figures are recorded in bench/README.md.

#include "signal/vecmath/GradedFunctions.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

simd::test::SweepResult sweepAll(const simd::test::Sweep& sweep)
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t share = (1ull << 32) / threads;
    std::vector<simd::test::SweepResult> parts(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        const std::uint64_t first = share * t;
        const std::uint64_t end = t + 1 == threads ? (1ull << 32) : first + share;
        workers.emplace_back(
            [&, t, first, end] { parts[t] = simd::test::sweepPatterns(sweep, first, end, 1); });
    }
    simd::test::SweepResult total;
    for (unsigned t = 0; t < threads; ++t) {
        workers[t].join();
        total.merge(parts[t]);
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    const char* filter = argc > 1 ? argv[1] : "";
    if (std::strcmp(filter, "--help") == 0) {
        std::puts(
            "usage: signal_vecmath_vmlog_sweep [name-filter]\n"
            "Runs every float through the logarithms, arctangent and hyperbolic cosine and sine whose\n"
            "names hold name-filter, at level 0 and level 5, and prints each one's worst error against\n"
            "the double reference; exit status 1 when one exceeds its grade's bound.");
        return 0;
    }
    bool failed = false;
    for (const auto* list :
         {&simd::test::logFunctions(), &simd::test::atanFunctions(), &simd::test::hyperbolicFunctions()}) {
        for (const auto& function : *list) {
            if (std::strstr(function.name, filter) == nullptr)
                continue;
            for (int level : {0, simd::levelAvx}) {
                if (!simd::test::machineSupports(level))
                    continue;
                const auto result = sweepAll(function.sweep(level));
                std::printf("%-22s L%d  %s\n", function.name, level, result.describe().c_str());
                std::fflush(stdout);
                failed = failed || result.worstScore > 1.0;
            }
        }
    }
    return failed ? 1 : 0;
}
