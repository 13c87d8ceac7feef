/*
 * Forwards signals across a module's boundary by relinking virtual outports, and creates the proxy
 * that suits a port's kind and direction. Only connections to inport 0 change a link.
 */
#include "engine/mirror/device/ProxyPortNodes.h"

#include "engine/core/port/SilentOutports.h"

namespace kvl::mirror {

AudioProxyPortComponentNode::AudioProxyPortComponentNode(core::EngineObject* object,
                                                         engine::PortKind kind) noexcept
    : ProxyPortComponentNode(object, kind)
{
    // Links at once so that the outport has a signal before the first connection; a mono proxy
    // gets the stereo silence too.
    outport_.setLink(&engine::silentStereoOutport());
}

void AudioProxyPortComponentNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port == 0)
        outport_.setLink(outport ? outport : &engine::silentStereoOutport());
}

void NotesProxyPortComponentNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    // Null is passed on as it is, with no silent substitute as for audio.
    if (port == 0)
        outport_.setLink(outport);
}

ComponentNode* createProxyPortNode(core::EngineObject* object, engine::PortKind kind, bool inPort)
{
    switch (kind) {
    case engine::PortKind::audioMono:
    case engine::PortKind::audioStereo:
        if (inPort)
            return new AudioProxyInPortComponentNode(object, kind);
        return new AudioProxyOutPortComponentNode(object, kind);
    case engine::PortKind::note:
        if (inPort)
            return new NotesProxyInPortComponentNode(object, kind);
        return new NotesProxyOutPortComponentNode(object, kind);
    // Callers must expect null here; otherwise they receive a node made with new.
    default:
        return nullptr;
    }
}

} // namespace kvl::mirror
