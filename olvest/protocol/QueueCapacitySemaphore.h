#pragma once

#include "base/core/String.h"

namespace olvest::protocol {

// The name of a new flow-control semaphore of a protocol connection: "olvest-queue-capacity-",
// this process's owner tag and a random UUID ("olvest-queue-capacity-pid4711-<UUID>"). The other
// side opens it by this name, sent in the login messages. Semaphores under the prefix that owners
// killed by a signal left behind are removed first, so that each start clears what the last one
// could not. Any thread.
base::core::String newQueueCapacitySemaphoreName();

} // namespace olvest::protocol
