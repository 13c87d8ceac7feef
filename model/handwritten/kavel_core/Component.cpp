/*
 * Empty default bodies for hooks that subclasses override as needed.
 */
#include "kavel_core/Component.h"

namespace kvl::core {

void Component::monophonicChanged(bool) {}

void Component::polyphonyChanged(std::int32_t) {}

void Component::outportRead(std::int32_t) {}

} // namespace kvl::core
