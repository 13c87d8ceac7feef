#include "kavel_engine_configuration/DuvranaSettings.h"

#include "engine/core/runtime/ProcessSettings.h"

namespace kvl::engine_configuration {

void DuvranaSettings::applyOnsetExtendMs(double value)
{
    DuvranaSettingsBase::applyOnsetExtendMs(value);
    engine::processSettings().onsetExtendMillis = onsetExtendMs_;
}

void DuvranaSettings::applyFadeMs(double value)
{
    DuvranaSettingsBase::applyFadeMs(value);
    engine::processSettings().fadeMillis = fadeMs_;
}

} // namespace kvl::engine_configuration
