// The process identifier for assertion reports and the debugger.
#include "base/core/Assertion.h"

#include <unistd.h>

namespace base::core {

std::int32_t currentProcessId() noexcept
{
    return static_cast<std::int32_t>(getpid());
}

} // namespace base::core
