#pragma once

#include "engine/mirror/ComponentNode.h"

#include <cstdint>

namespace kvl::mirror {

// The node of a model object whose class has no node class yet: it takes part in nothing and
// makes no sound. It has no routine; outport 0 is the engine's silent stereo outport and outport 1
// the empty note outport, any other none; inputs, messages and child commands are ignored. A node
// that a parent expects of a particular class (a device in a chain) is not taken by that parent,
// so the signal passes on as if the object were not there. Built on the model thread; audio thread
// afterwards.
class SilentNode final : public ComponentNode
{
public:
    explicit SilentNode(core::EngineObject* object) noexcept : ComponentNode(object) {}

    const engine::Outport* getOutport(std::int32_t port) override;
    void connectInport(std::int32_t, const engine::Outport*) override {}
    void applyAttribute(std::int32_t, engine::Arguments*) override {}
    engine::ProcessFunction getProcessFunction() override { return {}; }
    void childInserted(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void childRemoved(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void relationCleared(std::int32_t) override {}
};

} // namespace kvl::mirror
