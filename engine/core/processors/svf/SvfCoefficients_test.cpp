/*
 * Checks the coefficient routine on its own, without a processor around it, mostly against
 * formulas worked out in double. A test sets the input sources of a Routine, runs one recipe at a
 * step count, and reads frames back from the buffers the Routine owns. The damping k is handled
 * apart from the rest: the routine returns a pointer to it, which can be its own k buffer, the
 * resonance input, or null for shelves. Later runs write into the same buffers, so a value needed
 * for comparison has to be taken out before the next run.
 */
#include "engine/core/dsp/KernelTestSupport.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/svf/SvfCoefficients.h"

#include "signal/dispatch/SimdDispatch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace engine::svf {
namespace {

using namespace engine::testsupport;

constexpr double pi = std::numbers::pi;
// The estimates' bounds: a reciprocal or reciprocal square root within 1.5 x 2^-12, the fast
// tangent within 2^-11 relative; a coefficient made of a few of them stays within 2e-3.
constexpr double estimate = 1.5 / 4096;

// The routine's inputs and buffers for one slice of `frames` frames at 48 kHz.
struct Routine
{
    // The count sizes the output buffers and is also the slice length that run() passes on. The
    // input sources hold 1024 frames, so a slice must not be longer than that.
    explicit Routine(std::int32_t frames = 64) : frames(frames), buffers(frames) {}

    // Returns the routine's own result, the buffer that holds k. It belongs to this Routine, so
    // two Routines can be run in turn and their results compared afterwards.
    const AudioBuffer* run(Recipe recipe, std::int32_t steps, std::int32_t mode = ResonanceMode::q,
                           float reciprocalClipGain = 1)
    {
        return computeCoefficients(recipe, steps,
                                   {cutoff.port.buffer(), gain.port.buffer(), resonance.port.buffer(), mode,
                                    reciprocalClipGain, 1.0 / 48000, std::uint32_t(frames)},
                                   buffers.targets());
    }
    // Steps by the buffer's stride and reads the first channel of the frame. The pointer must not
    // be null, so the result of a shelf run cannot be passed here.
    static float at(const AudioBuffer* b, std::int32_t frame = 0) { return b->data()[frame * b->stride]; }
    float g(std::int32_t frame = 0) const { return at(buffers.g.get(), frame); }
    float a(std::int32_t frame = 0) const { return at(buffers.a.get(), frame); }
    float bellMix(std::int32_t frame = 0) const { return at(buffers.bellMix.get(), frame); }
    float limitScale(std::int32_t frame = 0) const { return at(buffers.limitScale.get(), frame); }

    std::int32_t frames;
    CoefficientBuffers buffers;
    AudioSource cutoff{1024, 1}, gain{1024, 1}, resonance{1024, 1};
};

// The tuning step's clamp and step counts.
TEST(SvfCoefficients, TuningByCutoffAndSteps)
{
    // At one step the angle is pi x 1000 / 48000 = pi / 48, and more steps divide it further. The
    // clamp begins at 0.495 x 48000 = 23760 Hz: 30000 Hz gives 0.495 pi = 1.5550884 at one step
    // and a quarter of that, 0.3887721, at four. A NaN cutoff lands on the same upper bound.
    const struct
    {
        float cutoff;
        std::int32_t steps;
        double g;
    } rows[] = {
        {1000, 1, std::tan(pi / 48)},    {1000, 4, std::tan(pi / 192)},
        {1000, 2, std::tan(pi / 96)},    {1000, 3, std::tan(pi / 144)},
        {30000, 1, std::tan(1.5550884)}, // above 0.495 x the rate: clamped
        {30000, 4, std::tan(0.3887721)}, // the clamp shrinks with the steps
        {30000, 3, std::tan(0.5183628)}, {std::nanf(""), 1, std::tan(1.5550884)},
        {-1000, 1, -std::tan(pi / 48)}, // no lower bound
    };
    Routine r;
    r.resonance.constant({0.7f});
    for (const auto& row : rows) {
        r.cutoff.constant({row.cutoff});
        r.run(Recipe::plain, row.steps);
        EXPECT_TRUE(r.buffers.g->isConstant());
        // Within the fast tangent's grade (11 correct bits): it divides with the reciprocal
        // estimate, whose results differ between processor makers.
        EXPECT_NEAR(r.g(), row.g, 0x1p-11 * std::abs(row.g)) << row.cutoff << " " << row.steps;
    }
}

// Every recipe against its exact formulas, constant and per frame.
TEST(SvfCoefficients, RecipesWithinTheEstimatesOfExactValues)
{
    Routine r(48);
    // Rises from 20 Hz to about 14250 Hz at frame 47, which stays under the clamp at 23760 Hz.
    r.cutoff.fill([](std::int32_t i, std::int32_t) { return 20.0f * std::pow(1.15f, float(i)); });
    // Runs from 0.05 to 9.45, so the first frame lies below the floor of 0.1 on Q.
    r.resonance.fill([](std::int32_t i, std::int32_t) { return 0.05f + 0.2f * float(i); });
    // Crosses 1 between frame 5 (0.9) and frame 6 (1.07), so the bell is checked both cutting and
    // boosting.
    r.gain.fill([](std::int32_t i, std::int32_t) { return 0.05f + 0.17f * float(i); });
    const float reciprocalClipGain = 0.5f;
    for (const Recipe recipe :
         {Recipe::plain, Recipe::limited, Recipe::bell, Recipe::limitedBell, Recipe::shelf}) {
        for (std::int32_t steps = 1; steps <= 4; ++steps) {
            const AudioBuffer* k = r.run(recipe, steps, ResonanceMode::q, reciprocalClipGain);
            for (std::int32_t i = 0; i < r.frames; ++i) {
                // The bound is divided by the steps too, as it limits the angle of one step and
                // not the cutoff in Hz.
                const double x =
                    std::min(double(r.cutoff.at(i, 0)) * pi / (steps * 48000.0), 1.5550884 / steps);
                const double g = std::tan(x);
                // The floor is the float 0.1f widened to double, because the float differs
                // slightly from the double 0.1.
                const double q = std::max(double(r.resonance.at(i, 0)), double(0.1f));
                const double gain = r.gain.at(i, 0);
                const bool bellRecipe = recipe == Recipe::bell || recipe == Recipe::limitedBell;
                // Shelves use a fixed k of 1. For a bell the gain enters through its square root:
                // q = 0.1 and gain = 0.05 in frame 0 give k = 1 / (0.1 x 0.2236), about 44.7.
                const double kExact = recipe == Recipe::shelf ? 1
                                      : bellRecipe            ? 1 / (q * std::sqrt(gain))
                                                              : 1 / q;
                ASSERT_NEAR(r.g(i), g, 4e-4 * g) << i;
                // The tolerance is scaled by g and not by a. The denominator is above 1, so a is
                // smaller than g, and with a large k the relative error allowed in a is wider than
                // 2e-3.
                ASSERT_NEAR(r.a(i), g / (1 + g * (g + kExact)), 2e-3 * g) << int(recipe) << " frame " << i;
                // Leaves the loop body before the reads of k below, which would go through a null
                // pointer.
                if (recipe == Recipe::shelf) {
                    EXPECT_EQ(k, nullptr);
                    continue;
                }
                ASSERT_NEAR(Routine::at(k, i), kExact, 3 * estimate * kExact) << i;
                if (bellRecipe) {
                    // The mix is negative for gains below 1, hence the absolute value in the
                    // tolerance.
                    ASSERT_NEAR(r.bellMix(i), (gain - 1) * kExact, 2e-3 * std::abs(gain - 1) * kExact) << i;
                }
                if (recipe == Recipe::limited || recipe == Recipe::limitedBell) {
                    // Frame 10 of the limited recipe has q = 2.05 and k = 0.488, giving 0.512 x
                    // 0.1 x 0.5 x g = 0.0256 g. Up to frame 5 (q = 1.05, k = 0.952) 1 - k is under
                    // 0.1 and the floor takes over.
                    const double scale = std::max(1 - kExact, 0.1) * 0.1 * reciprocalClipGain * g;
                    ASSERT_NEAR(r.limitScale(i), scale, 3e-3 * scale) << i;
                }
            }
        }
    }
}

TEST(SvfCoefficients, DampingByResonanceMode)
{
    Routine r;
    r.cutoff.constant({1000});
    r.resonance.constant({0.05f});
    // Q mode: the floor of 0.1 gives k close to 10.
    const AudioBuffer* k = r.run(Recipe::plain, 1, ResonanceMode::q);
    EXPECT_EQ(k, r.buffers.k.get());
    EXPECT_NEAR(Routine::at(k), 10, 10 * (estimate + 0x1p-22)); // 1 / 0.1f is not quite 10
    // R2 mode: the resonance input itself, unchanged.
    k = r.run(Recipe::limited, 2, ResonanceMode::r2);
    // The pointer is the input's own, so nothing was copied. The floor of Q mode does not apply
    // either: 0.05 comes through although it is below 0.1.
    EXPECT_EQ(k, r.resonance.port.buffer());
    EXPECT_EQ(Routine::at(k), 0.05f);
    // Bell and shelves ignore the mode.
    r.gain.constant({2});
    for (const Recipe recipe : {Recipe::bell, Recipe::limitedBell, Recipe::shelf}) {
        r.run(recipe, 1, ResonanceMode::q);
        // Both values are copied out here because the second run writes to the same buffers.
        const float a = r.a(), mix = r.bellMix();
        r.run(recipe, 1, ResonanceMode::r2);
        EXPECT_EQ(r.a(), a);
        EXPECT_EQ(r.bellMix(), mix);
    }
}

// limitScale = max(1 - k, 0.1) x 0.1 / clip gain x g, with g = 0.1.
TEST(SvfCoefficients, LimitScaleAndItsFloor)
{
    // In R2 mode the resonance column is k itself. Row one is 0.5 x 0.1 x 1 x 0.1 = 0.005. For
    // 0.95 the difference is 0.05 and for 3.0 it is -2, so both rest on the floor: 0.1 x 0.1 x 0.1
    // = 0.001.
    const struct
    {
        float resonance, reciprocalClipGain;
        double scale;
    } rows[] = {{0.5f, 1, 0.005}, {0.95f, 1, 0.001}, {0.5f, 0.25f, 0.00125}, {3.0f, 1, 0.001}};
    Routine r;
    // Solves tan(pi x cutoff / 48000) = 0.1 for the cutoff, about 1523 Hz.
    r.cutoff.constant({float(std::atan(0.1) / pi * 48000)});
    for (const auto& row : rows) {
        r.resonance.constant({row.resonance});
        r.run(Recipe::limited, 1, ResonanceMode::r2, row.reciprocalClipGain);
        EXPECT_NEAR(r.limitScale(), row.scale, 1e-3 * row.scale) << row.resonance;
    }
}

TEST(SvfCoefficients, BellMixAndGainFloor)
{
    Routine r(16);
    r.cutoff.constant({1000});
    r.resonance.constant({0.7f});
    // The special gains sit in single frames of a varying signal, so the routine has to apply its
    // floor frame by frame.
    r.gain.fill([](std::int32_t i, std::int32_t) {
        return i == 3 ? 1.0f : i == 5 ? 0.0f : i == 6 ? -2.0f : 2.0f;
    });
    r.run(Recipe::bell, 1);
    // Exact equality holds because gain - 1 is exactly 0 whatever the estimate of k.
    EXPECT_EQ(r.bellMix(3), 0.0f);
    EXPECT_GT(r.bellMix(0), 0.0f);
    // A gain of zero or below counts as 1e-6: finite coefficients, the band cut to almost nothing.
    for (const std::int32_t i : {5, 6}) {
        EXPECT_TRUE(std::isfinite(r.a(i)) && std::isfinite(r.bellMix(i))) << i;
        // Dividing by k leaves gain - 1, here 1e-6 - 1 = -0.999999, which is within 1e-5 of -1.
        EXPECT_NEAR(r.bellMix(i) / Routine::at(r.buffers.k.get(), i), -1.0, 1e-5) << i;
    }
}

// A moving cutoff with constant Q: g and a per frame, k constant; all constant gives one value.
TEST(SvfCoefficients, ConstantInputsStayConstant)
{
    Routine r;
    r.resonance.constant({0.7f});
    r.cutoff.fill([](std::int32_t i, std::int32_t) { return 100.0f + 10.0f * float(i); });
    const AudioBuffer* k = r.run(Recipe::limited, 1);
    EXPECT_FALSE(r.buffers.g->isConstant());
    EXPECT_FALSE(r.buffers.a->isConstant());
    // The limit scale has g as a factor, so it varies with the cutoff even though k does not.
    EXPECT_FALSE(r.buffers.limitScale->isConstant());
    EXPECT_TRUE(k->isConstant());
    // Rules out a buffer that is marked as varying but filled with one value.
    EXPECT_NE(r.g(1), r.g(0));
    r.cutoff.constant({500});
    r.gain.constant({3});
    for (const Recipe recipe :
         {Recipe::plain, Recipe::limited, Recipe::bell, Recipe::limitedBell, Recipe::shelf}) {
        r.run(recipe, 2);
        // The first run left these buffers per frame, so this also checks that a run turns them
        // back to constant.
        EXPECT_TRUE(r.buffers.g->isConstant() && r.buffers.a->isConstant()) << int(recipe);
    }
}

// Constant inputs take a path of one value; it gives the bits the buffer path gives each frame of a
// signal holding the same values.
TEST(SvfCoefficients, ConstantPathGivesTheBufferPathsBits)
{
    // The rows reach the edges of the input handling: a cutoff above the clamp, a negative one,
    // NaN, resonances below the floor, and gains of 0 and below.
    const struct
    {
        float cutoff, resonance, gain;
    } rows[] = {{1000, 0.7f, 2}, {30000, 0.05f, 0.5f}, {-50, 3, 1}, {std::nanf(""), std::nanf(""), 0},
                {20, 12, -1},    {12000, 0.0f, 1e-3f}};
    Routine constant(8), frames(8);
    // The level is a global that other tests share. The checks inside the loops are EXPECT and not
    // ASSERT, since an ASSERT would return before the level is put back.
    const std::int32_t saved = simdLevel;
    for (const std::int32_t level : dsp::testing::supportedLevels())
        for (const auto& row : rows) {
            simdLevel = level;
            constant.cutoff.constant({row.cutoff});
            constant.resonance.constant({row.resonance});
            constant.gain.constant({row.gain});
            // Filling frame by frame keeps the signal from being marked constant, even though its
            // values are all the same.
            frames.cutoff.fill([&](std::int32_t, std::int32_t) { return row.cutoff; });
            frames.resonance.fill([&](std::int32_t, std::int32_t) { return row.resonance; });
            frames.gain.fill([&](std::int32_t, std::int32_t) { return row.gain; });
            for (const Recipe recipe :
                 {Recipe::plain, Recipe::limited, Recipe::bell, Recipe::limitedBell, Recipe::shelf}) {
                for (const std::int32_t mode : {0, 1}) {
                    for (std::int32_t steps = 1; steps <= 4; ++steps) {
                        const AudioBuffer* k1 = constant.run(recipe, steps, mode, 0.7f);
                        const AudioBuffer* k2 = frames.run(recipe, steps, mode, 0.7f);
                        const auto same = [&](const AudioBuffer* x, const AudioBuffer* y) {
                            // Compared as bits because == would call two NaNs different and 0.0
                            // and -0.0 equal. Frame 5 of the buffer path is taken so that the
                            // match is not limited to its first frame.
                            return std::bit_cast<std::uint32_t>(Routine::at(x)) ==
                                   std::bit_cast<std::uint32_t>(Routine::at(y, 5));
                        };
                        const auto& c = constant.buffers;
                        const auto& f = frames.buffers;
                        EXPECT_TRUE(c.g->isConstant() && c.a->isConstant());
                        EXPECT_TRUE(same(c.g.get(), f.g.get()) && same(c.a.get(), f.a.get()))
                            << row.cutoff << " recipe " << int(recipe) << " steps " << steps;
                        // Null for shelves, which have no k to compare.
                        if (k1) {
                            EXPECT_TRUE(same(k1, k2)) << int(recipe);
                        }
                        // For the other recipes bellMix may still hold values of an earlier run,
                        // so it is left out; the same goes for limitScale below.
                        if (recipe == Recipe::bell || recipe == Recipe::limitedBell) {
                            EXPECT_TRUE(same(c.bellMix.get(), f.bellMix.get())) << row.gain;
                        }
                        if (recipe == Recipe::limited || recipe == Recipe::limitedBell) {
                            EXPECT_TRUE(same(c.limitScale.get(), f.limitScale.get())) << row.resonance;
                        }
                    }
                }
            }
        }
    simdLevel = saved;
}

} // namespace
} // namespace engine::svf
