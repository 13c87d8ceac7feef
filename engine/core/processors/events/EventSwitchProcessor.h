#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

namespace engine {

// Lets events of any kind through while a boolean switch is on, at frame resolution: an event
// passes when the switch event in effect at its frame is true. A switch inport without any event
// counts as off.
//
// Ports: inport 0 the events, 1 the switch (discrete boolean, read as BoolEvents); outport 0 events
// of the input's kind. With ports of other kinds (an audio one, or events of another kind, where
// either list is read or written) it runs nothing.
//
// Built on the model thread; processed on the thread running its component.
class EventSwitchProcessor : public DynamicPortsProcessor
{
public:
    EventSwitchProcessor(const ProcessorCreationRecord& record,
                         const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);

private:
    // The record's ports are the ones above.
    bool fits_ = false;
};

} // namespace engine
