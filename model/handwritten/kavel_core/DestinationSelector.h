#pragma once

#include "kavel_core/DestinationSelectorBase.h"

namespace kvl::core {

// The engine's side of a destination selector: the destination bus that a destination routing
// component sends to, with the source to pull and the MIDI channel. Model thread.
class DestinationSelector : public DestinationSelectorBase
{
public:
    using DestinationSelectorBase::DestinationSelectorBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
