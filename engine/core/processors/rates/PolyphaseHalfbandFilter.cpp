/*
 * Holds the allpass coefficients for one to four stages in a soft and a steep variant and loads
 * one set into a filter record. A default record has zero stages, and its run loop then passes the
 * lanes through unchanged, so configure has to succeed before any filtering happens.
 */
#include "engine/core/processors/rates/PolyphaseHalfbandFilter.h"

namespace engine {

namespace {

struct CoefficientSet
{
    // Sets with fewer than four stages leave the tail at zero, and configure copies just the first
    // `stages` values.
    float a[PolyphaseHalfbandFilter::maxStages];
    float b[PolyphaseHalfbandFilter::maxStages];
};

// Path A and path B coefficients, stage 1 first: [stages − 1][steep].
constexpr CoefficientSet coefficientSets[4][2] = {
    {{{0.236471027f}, {0.71454215f}}, {{0.236471027f}, {0.71454215f}}},
    {{{0.0798664242f, 0.545353651f}, {0.283829331f, 0.834411919f}},
     {{0.120732121f, 0.663202047f}, {0.390362173f, 0.890786827f}}},
    {{{0.0602973923f, 0.412590712f, 0.772715628f}, {0.21597144f, 0.604358613f, 0.92388612f}},
     {{0.127141416f, 0.652824581f, 0.917694271f}, {0.400567889f, 0.820416391f, 0.976311445f}}},
    {{{0.0358327888f, 0.272040129f, 0.572057188f, 0.827124774f},
      {0.13409014f, 0.42432487f, 0.706292152f, 0.941503108f}},
     {{0.0771150813f, 0.482070625f, 0.796820462f, 0.941251457f},
      {0.265968531f, 0.665104151f, 0.88410151f, 0.982005417f}}},
};

} // namespace

bool PolyphaseHalfbandFilter::configure(PolyphaseHalfbandFilter& filter, std::int32_t stages,
                                        bool steep) noexcept
{
    if (stages < 1 || stages > maxStages)
        return false;
    const CoefficientSet& set = coefficientSets[stages - 1][steep ? 1 : 0];
    // The fresh record also zeroes stages beyond the new count, so going from three stages to two
    // leaves no old history in the third.
    filter = PolyphaseHalfbandFilter{};
    filter.stages = stages;
    for (std::int32_t s = 0; s < stages; ++s) {
        filter.stage[s].a = set.a[s];
        filter.stage[s].b = set.b[s];
    }
    return true;
}

} // namespace engine
