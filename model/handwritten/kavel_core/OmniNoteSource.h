#pragma once

#include "kavel_core/OmniNoteSourceBase.h"

namespace kvl::core {

// The engine's side of the document's omni note source, into which the other note sources merge.
// Model thread.
class OmniNoteSource : public OmniNoteSourceBase
{
public:
    using OmniNoteSourceBase::OmniNoteSourceBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
