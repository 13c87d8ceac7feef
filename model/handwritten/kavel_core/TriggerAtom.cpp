/*
 * Names the processor that handles triggers and turns every toggle into a message.
 */
#include "kavel_core/TriggerAtom.h"

#include "engine/mirror/parameters/TriggerProcessor.h"
#include "olvest/core/attributes/AttributeField.h"

namespace kvl::core {

// Trigger.
const engine::ProcessorCreator* TriggerAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<mirror::TriggerProcessor>::instance();
}

void TriggerAtom::applyTriggerToggle(bool value)
{
    // Only the store depends on a change: setting true twice stores once but triggers twice.
    olvest::core::storeIfChanged(triggerToggle_, value);
    line::trigger_atom::postTrigger(*this);
}

} // namespace kvl::core
