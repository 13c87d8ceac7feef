#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/atoms/AtomProcessor.h"

#include <cstdint>

namespace kvl::core {

// The processor of a trigger atom: the ports of the atom's record and no routine of its own. It
// keeps what the atom's commands leave for its consumer: message 0 sets the trigger pending,
// message 1 (int32) the key (its low 7 bits; -1 until set). Audio thread after construction.
class TriggerProcessor final : public DynamicPortsAtomProcessor
{
public:
    static constexpr std::int32_t triggerMessage = 0;
    static constexpr std::int32_t keyMessage = 1;

    TriggerProcessor(const engine::ProcessorCreationRecord& record,
                     const engine::ProcessorCreationParameters& parameters)
    {
        createPorts(record, parameters);
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        if (messageId == triggerMessage)
            pending_ = true;
        else if (messageId == keyMessage && arguments && arguments->count() > 0 &&
                 arguments->tag(0) == engine::Arguments::Tag::int32)
            key_ = arguments->int32At(0) & 0x7F;
    }

    bool isTriggerPending() const noexcept { return pending_; }
    // Taken by the consumer of the trigger.
    void clearTrigger() noexcept { pending_ = false; }
    std::int32_t key() const noexcept { return key_; }

private:
    bool pending_ = false;
    std::int32_t key_ = -1;
};

} // namespace kvl::core
