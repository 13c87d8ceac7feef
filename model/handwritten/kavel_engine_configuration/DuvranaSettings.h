#pragma once

#include "kavel_engine_configuration/DuvranaSettingsBase.h"

#include <cstdint>

namespace kvl::engine_configuration {

// The time stretch's tuning as the engine sees it: the onset extension and the fade length feed
// the process-wide settings that the sample players read; the engine uses none of the others, so
// their later changes are ignored.
class DuvranaSettings : public DuvranaSettingsBase
{
public:
    using DuvranaSettingsBase::DuvranaSettingsBase;

    void applyOnsetExtendMs(double value) override;
    void applyFadeMs(double value) override;
    void applyStepMs(double) override {}
    void applyOnsetLookaheadOffsetMs(double) override {}
    void applySoloSubband(std::int32_t) override {}
};

} // namespace kvl::engine_configuration
