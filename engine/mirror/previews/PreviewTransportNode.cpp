/*
 * Runs a preview player's own transport in two steps around its tracks' slice: beginSlice advances
 * the position and fills context_, and endSlice completes the block on that same context. While
 * the document's transport is used, or there is none of its own, both return at once and the
 * position stays where it was.
 */
#include "engine/mirror/previews/PreviewTransportNode.h"

#include "engine/mirror/transport/GrooveNode.h"
#include "engine/mirror/transport/TransportNode.h"

namespace kvl::mirror {

PreviewTransportNode::PreviewTransportNode(core::EngineObject* object, TransportNode* transport,
                                           bool useDocumentTransport)
    : ComponentNode(object), transport_(transport), useDocumentTransport_(useDocumentTransport)
{
    if (transport_)
        transport_->markAsPreviewTransport();
}

PreviewTransportNode::~PreviewTransportNode() = default;

void PreviewTransportNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::preview_transport::dispatchMessage(*this, messageId, arguments);
}

void PreviewTransportNode::beginSlice(const engine::BlockContext& documentContext)
{
    if (useDocumentTransport_ || !transport_)
        return;
    if (GrooveNode* groove = transport_->grooveNode())
        groove->processBlock(documentContext);
    transport_->advancePosition(documentContext);
    // A preview's transport sends no MIDI clock. The copy leaves the context without higher-rate
    // copies until endSlice makes them.
    transport_->fillBlockTiming(context_, documentContext, documentContext.processingDelay, false);
}

void PreviewTransportNode::endSlice(bool ratesRead)
{
    // The same test as in beginSlice, so useDocumentTransport_ must not change between the two
    // calls.
    if (useDocumentTransport_ || !transport_)
        return;
    // Must precede finishBlock, which receives this context; a resting group alone does not call
    // for the copies.
    if (ratesRead || transport_->finishRunsAtoms())
        context_.makeRateContexts(rateContexts_, engine::BlockContext::maxRateShift);
    transport_->finishBlock(context_);
}

} // namespace kvl::mirror
