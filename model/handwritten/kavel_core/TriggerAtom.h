#pragma once

#include "kavel_core/TriggerAtomBase.h"

namespace kvl::core {

// An atom with a single toggle: each toggle from the application (also to the same value) posts
// message 0 to its node, which hands it to its TriggerProcessor. Model thread only.
class TriggerAtom : public TriggerAtomBase
{
public:
    using TriggerAtomBase::TriggerAtomBase;

    const engine::ProcessorCreator* getProcessorCreator() const override;
    void applyTriggerToggle(bool value) override;
};

} // namespace kvl::core
