/*
 * The base isAlive gives no answer: it raises a fatal assertion.
 */
#include "engine/core/runtime/IoDevice.h"

#include "base/core/Assertion.h"

namespace engine {

bool IoDevice::isAlive()
{
    BASE_FATAL(base::core::String("Not implemented"));
}

} // namespace engine
