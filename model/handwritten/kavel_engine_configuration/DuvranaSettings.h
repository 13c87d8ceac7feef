#pragma once

#include "kavel_engine_configuration/DuvranaSettingsBase.h"

#include <cstdint>

namespace kvl::engine_configuration {

// The time stretch's tuning as the engine sees it: a change of the onset extension or the fade
// length from the application feeds the engine's setting that the sample players read (the
// values read at login do not: the settings keep their defaults until a change arrives), and the
// object keeps its login values; the engine uses none of the others, so their later changes are
// ignored.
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
