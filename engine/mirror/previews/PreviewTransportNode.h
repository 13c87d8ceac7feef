#pragma once

#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_core/PreviewTransportLine.h"

#include <memory>

namespace kvl::mirror {

class TransportNode;

// The transport of a file preview player: either it follows the document's transport or it runs a
// transport of its own, whose context the player's components then get. No process function: the
// player drives it, before its components run. Construction on the model thread; the rest on the
// audio thread.
class PreviewTransportNode final : public ComponentNode, private core::line::preview_transport::Messages
{
public:
    // Takes the transport's node (owned) and marks it as a preview transport.
    PreviewTransportNode(core::EngineObject* object, TransportNode* transport, bool useDocumentTransport);
    ~PreviewTransportNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    // Nothing while the document's transport is used; otherwise the own transport's slice in two
    // steps. beginSlice: groove, advance, own context from the document's with its processing
    // delay. endSlice: the copies at the higher rates (unless `ratesRead` is false and the
    // transport's own atoms do not run either: nobody reads them then), end of slice.
    void beginSlice(const engine::BlockContext& documentContext);
    void endSlice(bool ratesRead);

    bool usesDocumentTransport() const noexcept { return useDocumentTransport_; }
    // The context the player's components run with when the document's transport is not used.
    const engine::BlockContext& ownContext() const noexcept { return context_; }
    TransportNode* transport() const noexcept { return transport_.get(); }

private:
    void onUseDocumentTransport(bool on) override { useDocumentTransport_ = on; }

    std::unique_ptr<TransportNode> transport_;
    engine::BlockContext context_;
    engine::BlockContext rateContexts_[engine::BlockContext::maxRateShift];
    bool useDocumentTransport_;
};

} // namespace kvl::mirror
