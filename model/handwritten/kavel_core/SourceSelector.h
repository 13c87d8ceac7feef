#pragma once

#include "kavel_core/SourceSelectorBase.h"

namespace kvl::core {

// The engine's side of a source selector: the source bus that a source routing component takes
// its input from, and the compensation delay, both posted to the selector's node. Model thread.
class SourceSelector : public SourceSelectorBase
{
public:
    using SourceSelectorBase::SourceSelectorBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // After the generated setter: the new source's node, made now if it has none; none when the
    // selector is emptied. Posted also when the source did not change.
    void setEngineSource(SourceIoBus* target) override;
    // Stores a changed delay, then posts the delay held in every case.
    void applyCompensationDelay(std::int32_t value) override;
};

} // namespace kvl::core
