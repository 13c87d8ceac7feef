/*
 * Composes only the name of a semaphore; opening one is left to the caller. One prefix constant
 * serves both the cleanup and the new name, so a later cleanup covers names made here.
 */
#include "olvest/protocol/QueueCapacitySemaphore.h"

#include "base/core/Assertion.h"
#include "base/core/Process.h"
#include "base/core/Semaphore.h"
#include "base/core/StringBuilder.h"
#include "base/core/UUID.h"

namespace olvest::protocol {

base::core::String newQueueCapacitySemaphoreName()
{
    static const char* const prefix = "olvest-queue-capacity-";
    base::core::Semaphore::removeLeftovers(base::core::String(prefix));
    base::core::StringBuilder name(prefix);
    name << base::core::ownerTag(base::core::currentProcessId()) << "-"
         << base::core::UUID::random().toString();
    return name.toString();
}

} // namespace olvest::protocol
