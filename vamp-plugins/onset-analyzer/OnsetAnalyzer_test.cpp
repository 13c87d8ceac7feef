// What the plug-in keeps of its parameters, seen from inside; the host's view is in
// OnsetAnalyzerPlugin_test.cpp.
#include "vamp-plugins/onset-analyzer/OnsetAnalyzer.h"

#include "signal/dispatch/FloatMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace onset_analyzer {
namespace {

TEST(OnsetAnalyzerParameters, FiniteValuesAreStoredAsGivenOthersIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    OnsetAnalyzer analyzer(44100.0f);
    EXPECT_EQ(analyzer.noiseFloorAmplitude(), 0.001f);

    analyzer.setParameter("NoiseFloor", -40.0f);
    EXPECT_EQ(analyzer.getParameter("NoiseFloor"), -40.0f);
    EXPECT_EQ(analyzer.noiseFloorAmplitude(), 0.01f);
    analyzer.setParameter("RaiseThreshold", 150.0f);
    EXPECT_EQ(analyzer.getParameter("RaiseThreshold"), 150.0f);
    for (const float bad : {nan, inf, -inf}) {
        analyzer.setParameter("NoiseFloor", bad);
        analyzer.setParameter("RaiseThreshold", bad);
    }
    EXPECT_EQ(analyzer.getParameter("NoiseFloor"), -40.0f);
    EXPECT_EQ(analyzer.noiseFloorAmplitude(), 0.01f);
    EXPECT_EQ(analyzer.getParameter("RaiseThreshold"), 150.0f);

    // Far below the advertised range the level is kept as given, the amplitude at its least.
    analyzer.setParameter("NoiseFloor", -1000.0f);
    EXPECT_EQ(analyzer.getParameter("NoiseFloor"), -1000.0f);
    EXPECT_EQ(analyzer.noiseFloorAmplitude(), OnsetTracker::minimumNoiseFloorAmplitude);
}

TEST(OnsetAnalyzerParameters, TheLowestFloorKeepsTheDetectionFiniteWhereDenormalsFlush)
{
    // Our host runs plug-ins with flush-to-zero and denormals-are-zero on. A floor of the smallest
    // normal float would make the first envelope steps 0 there, and every ratio 0 / 0.
    const std::uint32_t saved = simd::floatMode();
    simd::setFloatMode(simd::engineFloatMode);
    OnsetTracker tracker(44100.0f);
    tracker.setNoiseFloor(-3000.0);
    bool finite = true;
    for (int i = 0; i < 1000; ++i)
        finite &= std::isfinite(tracker.followEnvelopes({0.0f, 0.0f, 0.0f, 0.0f}));
    const volatile float smallest = std::numeric_limits<float>::min();
    const float flushed = smallest * 0.002f;
    simd::setFloatMode(saved);
    EXPECT_EQ(flushed, 0.0f); // the mode was in force
    EXPECT_TRUE(finite);
}

} // namespace
} // namespace onset_analyzer
