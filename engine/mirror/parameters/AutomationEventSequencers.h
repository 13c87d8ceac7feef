#pragma once
// The lane processors of automation lane chains: one per lane, reading clip events (inport 0, kind
// 16) and writing the lane's automation events (outport 0, kind 12, 13 or 14). Until the automation
// sequencers exist these are stand-ins with the same ports and creators: no process function, so a
// lane produces no events and the chain's evaluation sees its automation as inactive. A chain
// reaches them only through the three creators below, which is where the real sequencers take
// their place.
//
// Built on the model thread with their chain; afterwards audio thread only.

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/port/PortKind.h"

#include <cstdint>

namespace kvl::core {

// What a chain asks of its lane processors beyond a processor's operations.
class AutomationLaneSequencer : public engine::Processor
{
public:
    // The value the lane falls back to while no automation plays (controllers 64 to 67 of a MIDI
    // parameter container). Model thread, before the chain is reachable.
    virtual void setDefaultValue(float value) noexcept = 0;
};

// A lane processor without automation of its own yet: the ports of kind `Out` and nothing else.
template <engine::PortKind Out> class AutomationEventSequencerStandIn final : public AutomationLaneSequencer
{
public:
    AutomationEventSequencerStandIn(const engine::ProcessorCreationRecord&,
                                    const engine::ProcessorCreationParameters&)
        : output_(Out, 64)
    {
    }

    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    engine::Inport* getInport(std::int32_t port) override { return port == 0 ? &clips_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }
    void setDefaultValue(float value) noexcept override { defaultValue_ = value; }
    float defaultValue() const noexcept { return defaultValue_; }

private:
    engine::EventInport clips_;
    engine::EventOutport output_;
    float defaultValue_ = 0;
};

using FloatAutomationEventSequencerProcessor =
    AutomationEventSequencerStandIn<engine::PortKind::interpolatedAutomation>;
using EnumAutomationEventSequencerProcessor =
    AutomationEventSequencerStandIn<engine::PortKind::intAutomation>;
using BoolAutomationEventSequencerProcessor =
    AutomationEventSequencerStandIn<engine::PortKind::boolAutomation>;

} // namespace kvl::core
