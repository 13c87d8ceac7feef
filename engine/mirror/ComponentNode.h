#pragma once

#include "engine/core/port/PortKind.h"
#include "engine/mirror/EngineObjectNode.h"

#include <cstdint>
#include <span>

namespace kvl::mirror {

// The node of a component: something with ports, voices and an active state that a module runs.
// Runs at 2^rateShift times the engine rate (0 for most components; atom nodes take the shift from
// their creation record). Audio thread, apart from construction.
class ComponentNode : public EngineObjectNode
{
public:
    explicit ComponentNode(core::EngineObject* object) noexcept : EngineObjectNode(object) {}

    // Fatal "Not implemented: This component has no overridden outport!".
    const engine::Outport* getOutport(std::int32_t port) override;
    // Fatal "Not implemented: This component has no ports!".
    void connectInport(std::int32_t port, const engine::Outport* outport) override;

    virtual void activate() { flags_ |= activeFlag; }
    virtual void deactivate() { flags_ &= ~activeFlag; }
    virtual void activateVoice(std::int32_t) {}
    virtual void deactivateVoice(std::int32_t) {}
    virtual const engine::Outport* getVoiceOutport(std::int32_t port, std::int32_t)
    {
        return getOutport(port);
    }
    virtual void setVoiceCount(std::int32_t) {}
    // Whether the component takes one input, or gives one output, per voice.
    virtual bool hasVoiceInports() { return false; }
    virtual bool hasVoiceOutports() { return false; }
    virtual std::int32_t inportCount() { return 0; }
    virtual std::int32_t outportCount() { return 0; }
    virtual engine::PortKind inportKind(std::int32_t) { return engine::PortKind::none; }
    virtual engine::PortKind outportKind(std::int32_t) { return engine::PortKind::none; }
    virtual bool isModuleNode() { return false; }
    // Whether the component keeps its enclosing generic module awake (it holds voices or runs
    // chains of its own).
    virtual bool isBusy() { return false; }
    // The components of the same flattened list that must have run before this one in the same
    // slice; a component may read only their outputs in a parallel run.
    virtual std::span<ComponentNode* const> getDependencies() { return {}; }
    // One of two boolean states (selector 0 or 1) pushed down by an enclosing module.
    virtual void setStateFlag(std::int32_t, bool) {}
    // Clears all running state (delay lines, envelopes).
    virtual void resetState() {}
    virtual EngineObjectNode* getParentNode() { return getParent(); }

    bool isActive() const noexcept { return (flags_ & activeFlag) != 0; }
    std::int32_t rateShift() const noexcept { return rateShift_; }

protected:
    static constexpr std::uint8_t activeFlag = 1;

    std::int32_t rateShift_ = 0;
    std::uint8_t flags_ = activeFlag;
};

} // namespace kvl::mirror
