#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>

namespace kvl::mirror {

// The node of a processing-delay placeholder: a wire. Its one outport forwards to whatever is
// connected to any of its inports (the shared silence while nothing is), and it never runs, so the
// signal passes unchanged and undelayed. The placeholder's attributes are the application's.
class alignas(64) ProcessingDelayPlaceholderNode final : public ComponentNode
{
public:
    explicit ProcessingDelayPlaceholderNode(core::EngineObject* object) noexcept;

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t, engine::Arguments*) override {}
    engine::ProcessFunction getProcessFunction() override { return {}; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }

private:
    engine::VirtualAudioOutport output_;
};

} // namespace kvl::mirror
