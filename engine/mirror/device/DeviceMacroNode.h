#pragma once

#include "engine/mirror/EngineObjectNode.h"

#include <memory>

namespace kvl::mirror {

class ComponentNode;

// The node of one of a device's eight macros: its knob (a decimal value atom's node, the amount)
// drives its modulation source atom, whose input 0 is connected to the knob's output 0, so that
// the mappings of the source carry the knob's signal. The macro's routine is the knob's cached
// routine (the source does no work); the device runs it in its pre-list. The macro owns both nodes
// (a macro's knob and source live as long as the macro), and its device owns the macro.
//
// Built on the model thread while unreachable; the rest runs on the audio thread.
class DeviceMacroNode final : public EngineObjectNode
{
public:
    // Takes both nodes (either may be null).
    DeviceMacroNode(core::EngineObject* object, ComponentNode* source, ComponentNode* amount);
    ~DeviceMacroNode() override;

    engine::ProcessFunction getProcessFunction() override;
    // The knob's routine changed: re-cache and tell the device when the macro's changed.
    void refreshProcessFunction(engine::Processable* child) override;
    void prepare() override;

    ComponentNode* source() const noexcept { return source_.get(); }
    ComponentNode* amount() const noexcept { return amount_.get(); }

private:
    std::unique_ptr<ComponentNode> source_;
    std::unique_ptr<ComponentNode> amount_;
};

} // namespace kvl::mirror
