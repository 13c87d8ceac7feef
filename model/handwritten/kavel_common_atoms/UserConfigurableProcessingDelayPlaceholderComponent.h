#pragma once

#include "kavel_common_atoms/ProcessingDelayPlaceholderComponent.h"
#include "kavel_common_atoms/UserConfigurableProcessingDelayPlaceholderComponentBase.h"

namespace kvl::common_atoms {

// A processing-delay placeholder whose delay the user sets between a minimum and a maximum, shown
// with its label. Its node is that of every placeholder.
class UserConfigurableProcessingDelayPlaceholderComponent
    : public UserConfigurableProcessingDelayPlaceholderComponentBase
{
};

} // namespace kvl::common_atoms
