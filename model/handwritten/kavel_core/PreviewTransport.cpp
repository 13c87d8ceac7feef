/*
 * Ties the preview node to the node of the transport it holds, and marks that transport whether it
 * came by setTransport or by reading.
 */
#include "kavel_core/PreviewTransport.h"

#include "engine/mirror/previews/PreviewTransportNode.h"
#include "engine/mirror/transport/TransportNode.h"
#include "kavel_core/Transport.h"

namespace kvl::core {

mirror::EngineObjectNode* PreviewTransport::createEngineNode()
{
    // Without a transport the node is built with null. The unchecked cast relies on a Transport's
    // engine node being a TransportNode.
    auto* transport =
        getTransport() ? static_cast<mirror::TransportNode*>(getTransport()->getEngineNode()) : nullptr;
    return new mirror::PreviewTransportNode(this, transport, getUseDocumentTransport());
}

void PreviewTransport::setTransport(Transport* target)
{
    PreviewTransportBase::setTransport(target);
    if (target)
        target->markAsPreviewTransportsOwn();
}

void PreviewTransport::afterRead(const olvest::core::ReadOptions& options)
{
    PreviewTransportBase::afterRead(options);
    if (Transport* transport = getTransport())
        transport->markAsPreviewTransportsOwn();
}

} // namespace kvl::core
