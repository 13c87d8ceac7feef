#include "kavel_engine_configuration/DuvranaSettings.h"

#include "engine/core/runtime/ProcessSettings.h"
#include "kavel_engine_configuration/EngineConfiguration.h"

namespace kvl::engine_configuration {

// Each value the application sends goes to the engine's setting (that of the configuration above)
// only: the object keeps what was read at login, which the engine does not use.
void DuvranaSettings::applyOnsetExtendMs(double value)
{
    if (engine::ProcessSettings* settings = EngineConfiguration::settingsAbove(this))
        settings->onsetExtendMillis = value;
}

void DuvranaSettings::applyFadeMs(double value)
{
    if (engine::ProcessSettings* settings = EngineConfiguration::settingsAbove(this))
        settings->fadeMillis = value;
}

} // namespace kvl::engine_configuration
