#pragma once

#include "engine/mirror/ComponentNode.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

class NoteLedAtomNode;
class VuMeterNode;

// The meter of a device's output or of a chain's input: a VU meter over the audio and a note LED
// over the notes, each writing its record in the meter memory at the offset its atom's helper
// gives. The enclosing chain feeds both (connectAudio, connectNotes, or inports 0 and 1) and runs
// the meter: right after each device for a device's meter, before the devices for the chain's.
// It runs while either inner node has a routine (the application shows the meter).
//
// It owns its two inner nodes, which are its model object's parts' nodes: they go with it.
// Built on the model thread while unreachable; the rest on the audio thread.
class DeviceChainMeterNode final : public ComponentNode
{
public:
    // Either may be null (the meter then has that half only).
    DeviceChainMeterNode(core::EngineObject* object, VuMeterNode* vuMeter, NoteLedAtomNode* noteLed);
    ~DeviceChainMeterNode() override;

    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    // Port 0 the audio (the VU meter), port 1 the notes (the LED); others are ignored.
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t, engine::Arguments*) override {}
    engine::ProcessFunction getProcessFunction() override;
    void activate() override;
    void deactivate() override;
    void resetState() override;
    std::int32_t inportCount() override { return 2; }
    engine::PortKind inportKind(std::int32_t port) override;

    void connectAudio(engine::Outport* outport) { connectInport(0, outport); }
    void connectNotes(engine::Outport* outport) { connectInport(1, outport); }

    void process(const engine::BlockContext& context);

    VuMeterNode* vuMeter() const noexcept { return vuMeter_.get(); }
    NoteLedAtomNode* noteLed() const noexcept { return noteLed_.get(); }

private:
    std::unique_ptr<VuMeterNode> vuMeter_;
    std::unique_ptr<NoteLedAtomNode> noteLed_;
};

} // namespace kvl::mirror
