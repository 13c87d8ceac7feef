#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/PortKind.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>

namespace kvl::mirror {

// The nodes of a generic module's own inputs and outputs as seen inside the module: an in-port
// proxy is a source with one outport, an out-port proxy a sink with one inport. They only forward:
// their outport is virtual, and connecting inport 0 points it at the connected outport. The port
// kind is read from the model's port when the node is made and kept for life.
//
// Audio thread, apart from construction.
class ProxyPortComponentNode : public ComponentNode
{
public:
    ProxyPortComponentNode(core::EngineObject* object, engine::PortKind kind) noexcept
        : ComponentNode(object), kind_(kind)
    {
    }

    engine::PortKind portKind() const noexcept { return kind_; }

private:
    engine::PortKind kind_;
};

// An audio proxy: its outport shows the engine's silent stereo outport while nothing is connected
// (also after a disconnection), else the connected outport.
class AudioProxyPortComponentNode : public ProxyPortComponentNode
{
public:
    AudioProxyPortComponentNode(core::EngineObject* object, engine::PortKind kind) noexcept;

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &outport_ : nullptr; }
    void connectInport(std::int32_t port, const engine::Outport* outport) override;

private:
    engine::VirtualAudioOutport outport_;
};

// A notes proxy: its outport forwards to nothing until an outport is connected.
class NotesProxyPortComponentNode : public ProxyPortComponentNode
{
public:
    using ProxyPortComponentNode::ProxyPortComponentNode;

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &outport_ : nullptr; }
    void connectInport(std::int32_t port, const engine::Outport* outport) override;

private:
    engine::VirtualEventOutport outport_;
};

// The counts and kinds a proxy reports: an in-port proxy has outport 0 of its kind, an out-port
// proxy inport 0.
template <class Base, bool inPort> class ProxyPortDirection final : public Base
{
public:
    using Base::Base;

    std::int32_t inportCount() override { return inPort ? 0 : 1; }
    std::int32_t outportCount() override { return inPort ? 1 : 0; }
    engine::PortKind inportKind(std::int32_t port) override
    {
        return !inPort && port == 0 ? this->portKind() : engine::PortKind::none;
    }
    engine::PortKind outportKind(std::int32_t port) override
    {
        return inPort && port == 0 ? this->portKind() : engine::PortKind::none;
    }
};

using AudioProxyInPortComponentNode = ProxyPortDirection<AudioProxyPortComponentNode, true>;
using AudioProxyOutPortComponentNode = ProxyPortDirection<AudioProxyPortComponentNode, false>;
using NotesProxyInPortComponentNode = ProxyPortDirection<NotesProxyPortComponentNode, true>;
using NotesProxyOutPortComponentNode = ProxyPortDirection<NotesProxyPortComponentNode, false>;

// The node of a proxy port component whose port has `kind`: mono or stereo audio an audio proxy,
// notes a notes proxy, in the given direction; any other kind (no port among them) none.
ComponentNode* createProxyPortNode(core::EngineObject* object, engine::PortKind kind, bool inPort);

} // namespace kvl::mirror
