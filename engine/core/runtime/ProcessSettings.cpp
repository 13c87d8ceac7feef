/*
 * Gives every caller one shared instance, constructed on the first call.
 */
#include "engine/core/runtime/ProcessSettings.h"

namespace engine {

ProcessSettings& processSettings() noexcept
{
    static ProcessSettings settings;
    return settings;
}

} // namespace engine
