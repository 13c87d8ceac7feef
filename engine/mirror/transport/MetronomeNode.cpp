/*
 * Builds the click processor from a creation record, copies the starting settings into it and then
 * passes messages, outport requests and slices straight through. The constructor either ends with
 * a live processor or throws, so the forwarding methods use processor_ without a null check.
 */
#include "engine/mirror/transport/MetronomeNode.h"

#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/transport/MetronomeProcessor.h"

namespace kvl::mirror {

MetronomeNode::MetronomeNode(core::EngineObject* object, const MetronomeSettings& settings,
                             const engine::ProcessingFormat& format)
    : ComponentNode(object)
{
    engine::makeCreationRecord(record_, &engine::ProcessorCreatorSingleton<MetronomeProcessor>::instance(),
                               {}, {engine::PortKind::audioStereo}, 0, format);
    processor_.reset(
        static_cast<MetronomeProcessor*>(record_.creator->create(record_, getCreationParameters())));
    if (!processor_)
        throw std::bad_alloc();
    processor_->setEnabled(settings.enabled);
    processor_->setPlayTicks(settings.playTicks);
    processor_->setLevel(settings.level);
    processor_->setTimeAlignmentDelay(settings.timeAlignmentDelay);
    processor_->attach(this);
    output_.reset(settings.output);
    // The bus keeps a pointer to an outport of the processor. output_ is declared after
    // processor_, so it is destroyed first and does not outlive what it forwards.
    if (output_)
        output_->setForwardedOutport(processor_->getOutport(0));
}

MetronomeNode::~MetronomeNode() = default;

void MetronomeNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    processor_->applyAttribute(messageId, arguments);
}

const engine::Outport* MetronomeNode::getOutport(std::int32_t port)
{
    return processor_->getOutport(port);
}

void MetronomeNode::processBlock(const engine::BlockContext& context)
{
    processor_->process(context);
}

} // namespace kvl::mirror
