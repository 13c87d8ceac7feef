/*
 * Ends the process when a device does not override isAlive().
 */
#include "engine/core/runtime/devices/IoDevice.h"

#include "base/core/Assertion.h"

namespace engine {

bool IoDevice::isAlive()
{
    BASE_FATAL(base::core::String("Not implemented"));
}

} // namespace engine
