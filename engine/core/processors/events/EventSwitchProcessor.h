#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

namespace engine {

// Lets events of any kind through while a boolean switch is on, at frame resolution: an event
// passes when the switch event in effect at its frame is true. A switch inport without any event
// counts as off.
//
// Ports: inport 0 the events, 1 the switch (discrete boolean); outport 0 events of the input's
// kind. With other ports (an audio one where events go) it runs nothing.
//
// Built on the model thread; processed on the thread running its component.
class EventSwitchProcessor : public DynamicPortsProcessor
{
public:
    EventSwitchProcessor(const ProcessorCreationRecord& record,
                         const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);
};

} // namespace engine
