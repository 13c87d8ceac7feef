#include "kavel_engine_configuration/DuvranaSettings.h"

#include "engine/core/runtime/ProcessSettings.h"

namespace kvl::engine_configuration {

// Each value the application sends goes to the process-wide setting only: the object keeps what
// was read at login, which the engine does not use.
void DuvranaSettings::applyOnsetExtendMs(double value)
{
    engine::processSettings().onsetExtendMillis = value;
}

void DuvranaSettings::applyFadeMs(double value)
{
    engine::processSettings().fadeMillis = value;
}

} // namespace kvl::engine_configuration
