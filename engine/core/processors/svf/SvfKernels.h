#pragma once
// The state-variable filter's kernels: which kernel serves a filter type, oversampling and
// nonlinearity (one constexpr table), and the frame loops that the kernels run once their
// coefficient routine has filled the slice's coefficient buffers.
//
// A frame loop is written once per family (two-pole, soft-limited, bell, shelf, cascade) as a
// template over the channel group's loads and stores, the steps per frame and the output mix, and
// compiled per processor level (SvfFrameLoops.cpp, levels 0 and 5, as the buffer kernels are). The
// loops of one level form a table indexed by loopIndex; the processor calls through the table of
// simdLevel, tests force a level through svfLoopTable(level).
//
// Loops run on the thread that runs their processor; they allocate nothing and keep no state but
// the caller's state block.

#include "engine/core/dsp/AudioBuffer.h"

#include <cstdint>

namespace engine::svf {

// Filter types as the type parameter carries them (9 and 10 are not defined).
enum FilterType : std::int32_t {
    lowpass12 = 0,
    highpass12 = 1,
    bandpass = 2,
    bell = 3,
    notch = 4,
    loshelf = 5,
    hishelf = 6,
    allpass = 7,
    lowpass24 = 8,
    highpass24 = 11,
    bandpass12 = 12,
    bypass = 13,
};

enum Nonlinearity : std::int32_t { none = 0, hardClip = 1, tanh = 2, assymetric = 3, softLimit = 4 };
enum ResonanceMode : std::int32_t { q = 0, r2 = 1 };

// How a kernel filters: the frame loop's family.
enum class Family : std::uint8_t { plain, limited, bell, limitedBell, shelf, cascade };
inline constexpr std::int32_t familyCount = 6;
// What a kernel writes per lane and frame.
enum class Mix : std::uint8_t { lowpass, highpass, bandpass, notch, allpass, loshelf, hishelf, bell };
inline constexpr std::int32_t mixCount = 8;

// The coefficient recipe a family's routine follows.
enum class Recipe : std::uint8_t { plain, limited, bell, limitedBell, shelf };

// One kernel position: family, mix and filter steps per frame (0 for "no kernel").
struct Kernel
{
    Family family = Family::plain;
    Mix mix = Mix::lowpass;
    std::int8_t steps = 0;

    constexpr bool exists() const noexcept { return steps != 0; }
    constexpr Recipe recipe() const noexcept
    {
        switch (family) {
        case Family::plain:
            return Recipe::plain;
        case Family::limited:
        case Family::cascade:
            return Recipe::limited;
        case Family::bell:
            return Recipe::bell;
        case Family::limitedBell:
            return Recipe::limitedBell;
        case Family::shelf:
            return Recipe::shelf;
        }
        return Recipe::plain;
    }
    friend constexpr bool operator==(const Kernel&, const Kernel&) = default;
};

// The channel groups that have kernels: four, two and one channel, instances of the same frame
// loops with their own loads and stores (two lanes or one loaded and stored, the others 0.0).
constexpr bool hasChannelGroup(std::int32_t channels) noexcept
{
    return channels == 4 || channels == 2 || channels == 1;
}
inline constexpr std::int32_t channelGroups = 3;
// Position of a group in the loop table: 4, 2, 1 channels.
constexpr std::int32_t groupIndexOf(std::int32_t channels) noexcept
{
    return channels == 4 ? 0 : channels == 2 ? 1 : 2;
}

// The kernel for channel group c, oversampling n (1 to 4), nonlinearity l and filter type; no
// kernel for types without one (bypass, 9, 10, out of range) and for settings outside their range.
// hard_clip, tanh and assymetric filter as none does; a nonlinearity outside 0 to 4 counts as none.
constexpr Kernel kernelFor(std::int32_t c, std::int32_t n, std::int32_t l, std::int32_t type) noexcept
{
    if (!hasChannelGroup(c) || n < 1 || n > 4)
        return {};
    const bool limited = l == softLimit;
    const auto steps = std::int8_t(n);
    const auto cascadeSteps = std::int8_t(n < 2 ? 2 : n);
    const Family twoPole = limited ? Family::limited : Family::plain;
    switch (type) {
    case lowpass12:
        return {twoPole, Mix::lowpass, steps};
    case highpass12:
        return {twoPole, Mix::highpass, steps};
    case bandpass:
        return {twoPole, Mix::bandpass, steps};
    case notch:
        return {twoPole, Mix::notch, steps};
    case allpass:
        return {twoPole, Mix::allpass, steps};
    case bell:
        return {limited ? Family::limitedBell : Family::bell, Mix::bell, 1};
    case loshelf:
        return {Family::shelf, Mix::loshelf, steps};
    case hishelf:
        return {Family::shelf, Mix::hishelf, steps};
    case lowpass24:
        return {Family::cascade, Mix::lowpass, cascadeSteps};
    case highpass24:
        return {Family::cascade, Mix::highpass, cascadeSteps};
    case bandpass12:
        return {Family::cascade, Mix::bandpass, cascadeSteps};
    default:
        return {};
    }
}

// The filter state: five vectors of four lanes (previous input, band, low, limit gain, previous
// stage outputs), then five more that only the four-channel cascade uses, for channels 2 and 3.
// Every kernel of a processor shares it; zero is the cleared state.
inline constexpr std::int32_t stateFloats = 40;

// What a frame loop reads and writes for one slice. Coefficient buffers are one-channel (constant
// or one value per frame); `k` is the damping the routine returned; `bellMix` and `limitScale` are
// read only by the families that use them, `gain` (its first channel) by bell and shelves.
struct Slice
{
    const AudioBuffer* input;
    AudioBuffer* output;
    const AudioBuffer* g;
    const AudioBuffer* k;
    const AudioBuffer* a;
    const AudioBuffer* bellMix;
    const AudioBuffer* limitScale;
    const AudioBuffer* gain;
    float* state; // stateFloats, 16-byte aligned
    std::uint32_t frames;
};

using FrameLoop = void (*)(const Slice& slice);

// Input layouts a loop reads: four channels, or a narrower input spread over the group (a stereo
// pair repeated, a mono value in every channel).
inline constexpr std::int32_t inputLayouts = 3;
constexpr std::int32_t inputLayoutOf(std::int32_t channels) noexcept
{
    return channels >= 4 ? 0 : channels >= 2 ? 1 : 2;
}

// Position of a loop in a level's table: channel group (groupIndexOf), input layout, family, mix,
// steps.
inline constexpr std::int32_t loopCount = channelGroups * inputLayouts * familyCount * mixCount * 4;
constexpr std::int32_t loopIndex(Kernel kernel, std::int32_t group, std::int32_t inputLayout) noexcept
{
    return (((group * inputLayouts + inputLayout) * familyCount + std::int32_t(kernel.family)) * mixCount +
            std::int32_t(kernel.mix)) *
               4 +
           (kernel.steps - 1);
}

struct LoopTable
{
    FrameLoop loops[loopCount];
};

namespace level0 {
extern const LoopTable loops;
}
namespace level5 {
extern const LoopTable loops;
}

// The loops of processor level `level` (0 to 5; levels 1 to 4 run level 0's).
const LoopTable& loopTable(std::int32_t level) noexcept;

// Runs the slice through the loop of `kernel` for the output's channel group at `level`, then clears a state
// that came out non-finite (a NaN or infinity costs the slice it appeared in, not every slice after it).
void runKernel(Kernel kernel, const Slice& slice, std::int32_t level) noexcept;

} // namespace engine::svf
