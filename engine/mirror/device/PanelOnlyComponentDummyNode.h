#pragma once

#include "engine/core/port/PortKind.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_common_atoms/PanelOnlyComponentLine.h"

#include <cstdint>

namespace kvl::mirror {

// The node of a component that only the device's panel uses (a label, a display, a state linker):
// it keeps its component so that the component has a node like every other one of its device, is
// enabled and processes nothing. It reports one inport per in port of the component, each of the
// panel-only kind, to which the module connects nothing, and no outports. Message: the component's
// in-port count changed (a negative count counts as none).
//
// Audio thread, apart from construction.
class PanelOnlyComponentDummyNode final : public ComponentNode,
                                          private common_atoms::line::panel_only_component::Messages
{
public:
    PanelOnlyComponentDummyNode(core::EngineObject* object, std::int32_t inportCount) noexcept
        : ComponentNode(object), inportCount_(inportCount < 0 ? 0 : inportCount)
    {
    }

    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    // Nothing is connected to a panel-only port; a connection that arrives anyway is ignored.
    void connectInport(std::int32_t, const engine::Outport*) override {}
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    std::int32_t inportCount() override { return inportCount_; }
    std::int32_t outportCount() override { return 0; }
    engine::PortKind inportKind(std::int32_t port) override
    {
        return port >= 0 && port < inportCount_ ? engine::PortKind::panelOnly : engine::PortKind::none;
    }
    engine::PortKind outportKind(std::int32_t) override { return engine::PortKind::none; }

private:
    void onInportCount(std::int32_t count) override { inportCount_ = count < 0 ? 0 : count; }

    std::int32_t inportCount_;
};

} // namespace kvl::mirror
