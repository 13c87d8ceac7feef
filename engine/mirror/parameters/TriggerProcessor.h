#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/atoms/AtomProcessor.h"
#include "engine/mirror/messages/kavel_core/TriggerAtomLine.h"

#include <cstdint>

namespace kvl::mirror {

// The processor of a trigger atom: the ports of the atom's record and no routine of its own. It
// keeps what the atom's commands leave for its consumer: a trigger pending, and the key (its low 7
// bits; -1 until set). Audio thread after construction.
class TriggerProcessor final : public DynamicPortsAtomProcessor, private core::line::trigger_atom::Messages
{
public:
    TriggerProcessor(const engine::ProcessorCreationRecord& record,
                     const engine::ProcessorCreationParameters& parameters)
    {
        createPorts(record, parameters);
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        core::line::trigger_atom::dispatchMessage(*this, messageId, arguments);
    }

    bool isTriggerPending() const noexcept { return pending_; }
    // Taken by the consumer of the trigger.
    void clearTrigger() noexcept { pending_ = false; }
    std::int32_t key() const noexcept { return key_; }

private:
    void onTrigger() override { pending_ = true; }
    void onKey(std::int32_t key) override { key_ = key & 0x7F; }

    bool pending_ = false;
    std::int32_t key_ = -1;
};

} // namespace kvl::mirror
