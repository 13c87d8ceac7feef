/*
 * Computes the two scalar thresholds and holds both pitch-ratio tables in one function-local
 * static, so the first call to either accessor builds the pair and later calls just return a
 * pointer into it.
 */
#include "engine/core/dsp/EngineConstants.h"

#include <cmath>

namespace engine::constants {

const float decibelFloor = float(std::pow(10.0, -15.0));
const double smallThreshold = std::pow(10.0, -8.0);

namespace {

struct PitchRatioTables
{
    alignas(16) float ratios[pitchRatioCount];
    alignas(16) float inverse[pitchRatioCount];

    PitchRatioTables()
    {
        for (std::int32_t j = 0; j < pitchRatioCount; ++j) {
            // Entry 268 is 12 semitones above the centre: 2^(12 / 12) = 2, with inverse 0.5.
            ratios[j] = std::pow(2.0f, float(j - pitchRatioCentre) / 12.0f);
            inverse[j] = 1.0f / ratios[j];
        }
    }
};

const PitchRatioTables& tables()
{
    static const PitchRatioTables instance;
    return instance;
}

} // namespace

const float* pitchRatios()
{
    return tables().ratios;
}

const float* inversePitchRatios()
{
    return tables().inverse;
}

} // namespace engine::constants
