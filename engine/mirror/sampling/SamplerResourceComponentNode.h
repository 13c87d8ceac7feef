#pragma once

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_common_atoms/SamplerResourceComponentLine.h"

#include <cstdint>

namespace kvl::mirror {
class SamplerResourceNode;
}

namespace kvl::mirror {

// The node of a sampler's resource component: it announces the resource that plays on its outport
// 0 (pointer events to the resource's kvl::mirror::SamplerResourceData), so that the device's sample
// players always find the current one as the last event there. Its message (a node reference,
// null for none) names the resource's node, which the node refers to and never deletes: the resource's
// model object owns it.
//
// Built on the model thread; processed on the audio thread, once per slice.
class SamplerResourceComponentNode final : public kvl::mirror::ComponentNode,
                                           private common_atoms::line::sampler_resource_component::Messages
{
public:
    static constexpr std::int32_t eventCapacity = 1024;

    // With the resource's node, or none; its first slice announces it.
    SamplerResourceComponentNode(kvl::core::EngineObject* object, kvl::mirror::SamplerResourceNode* resource);

    const engine::Outport* getOutport(std::int32_t port) override;
    std::int32_t outportCount() override { return 1; }
    engine::PortKind outportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::pointerParameter : engine::PortKind::none;
    }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;

    // Carries the last announcement into the slice and, after a change, appends the new one at
    // time 0.
    void process(const engine::BlockContext& context);

    kvl::mirror::SamplerResourceNode* resource() const noexcept { return resource_; }

private:
    void onPlaybackResource(kvl::mirror::EngineObjectNode* resource) override;

    engine::DiscreteParameterOutport outport_;
    kvl::mirror::SamplerResourceNode* resource_;
    bool changed_ = true;
};

} // namespace kvl::mirror
