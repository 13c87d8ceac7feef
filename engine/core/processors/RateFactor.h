#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"

#include <cstdint>

namespace engine {

// The rate a processor of the record runs at: the engine rate times 2^rate shift.
inline double processorRate(const ProcessorCreationRecord& record) noexcept
{
    return double(record.format.sampleRate) * double(1 << record.rateShift);
}

// The factor that turns a length given in frames at 44.1 kHz into frames at `rate`: 1 below
// 64 kHz, 2 below 128 kHz, 4 from there up.
inline std::int32_t lengthFactorAt44k(double rate) noexcept
{
    return rate < 64000 ? 1 : rate < 128000 ? 2 : 4;
}

} // namespace engine
