#pragma once

#include "base/core/String.h"

namespace base::core {

// The value of an environment variable, decoded from UTF-8; the empty String when it is not set.
// `found`, when given, tells whether it is set (a variable set to the empty text is found). Any
// thread, as long as nothing changes the environment at the same time.
String getEnvironmentVariable(const String& name, bool* found = nullptr);

// The variable's value when it is set (also when empty), otherwise defaultValue.
String getEnvironmentVariable(const String& name, const String& defaultValue);

} // namespace base::core
