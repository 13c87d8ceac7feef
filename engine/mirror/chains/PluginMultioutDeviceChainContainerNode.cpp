/*
 * Feeds pairs of a plug-in's output channels through nested chains and sums the results into one
 * destination buffer. Each output chain has its own input buffer, connected to its inport 0 when
 * the container takes it in. handOver must supply the plug-in's context and the destination before
 * process, which then copies each chain's pair, tells the chain about its activity, runs it and
 * adds its output. The results of a run stay readable through allSilent and tookNotFinite until
 * the next one.
 */
#include "engine/mirror/chains/PluginMultioutDeviceChainContainerNode.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/plugins/PluginOutputAudio.h"
#include "pluginhost/lib/PluginAudioContext.h"

#include <algorithm>

namespace kvl::mirror {

namespace ops = engine::AudiobufferOperations;

// --- One output chain.

PluginOutputNestedDeviceChainNode::Outputs
PluginOutputNestedDeviceChainNode::outputsOf(const std::int32_t* indices, std::size_t count) noexcept
{
    if (count == 0)
        return {};
    return {indices[0], count > 1 ? indices[1] : indices[0]};
}

// The feed buffer gets at least one frame, even for a format whose block size is 0 or less.
PluginOutputNestedDeviceChainNode::PluginOutputNestedDeviceChainNode(core::EngineObject* object, bool active,
                                                                     engine::ProcessingFormat format,
                                                                     Outputs outputs)
    : NestedDeviceChainNode(object, active), feed_(std::max(format.blockSize, 1), 2), outputs_(outputs)
{
}

void PluginOutputNestedDeviceChainNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    // The output chain's own messages are tried first; an id they do not know goes on to the
    // nested chain's.
    if (!core::line::plugin_output_nested_device_chain::dispatchMessage(*this, messageId, arguments))
        NestedDeviceChainNode::applyAttribute(messageId, arguments);
}

void PluginOutputNestedDeviceChainNode::onOutputIndices(std::int32_t left, std::int32_t right)
{
    outputs_ = {left, right};
    // An unfed chain starts from rest when it is fed again.
    if (outputs_.left < 0)
        resetState();
}

// --- The container.

engine::ProcessFunction PluginMultioutDeviceChainContainerNode::getProcessFunction()
{
    if (!chains_.empty())
        return engine::ProcessFunction::of<&PluginMultioutDeviceChainContainerNode::process>(this);
    // Without chains process does not run, so a busy state from the last run has to be cleared
    // here.
    busy_ = false;
    return {};
}

void PluginMultioutDeviceChainContainerNode::refreshProcessFunction(engine::Processable*)
{
    // The routine depends only on whether there are chains; a chain's own is looked at per slice.
    engine::EngineNode::refreshProcessFunction(nullptr);
}

void PluginMultioutDeviceChainContainerNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    // The audio input is stored but not passed to the chains, which read their feeds instead.
    if (port == 0)
        audioInput_ = outport;
    else
        MultiNestedDeviceChainContainerNode::connectInport(port, outport);
}

bool PluginMultioutDeviceChainContainerNode::acceptsChild(std::int32_t relation, EngineObjectNode* child,
                                                          std::int64_t)
{
    if (relation != 0)
        return unknownRelation();
    return dynamic_cast<PluginOutputNestedDeviceChainNode*>(child) != nullptr;
}

void PluginMultioutDeviceChainContainerNode::insertChild(std::int32_t relation, EngineObjectNode* child,
                                                         std::int64_t index)
{
    // Children of another class are turned away here as well as in acceptsChild, because process
    // casts every child with static_cast and does not check it.
    auto* chain = relation == 0 ? dynamic_cast<PluginOutputNestedDeviceChainNode*>(child) : nullptr;
    if (!chain)
        return;
    MultiNestedDeviceChainContainerNode::insertChild(relation, chain, index);
    // Connected after the base insert, so that the feed is what remains at inport 0 whatever the
    // insert connected there.
    chain->connectInport(0, &chain->feed());
}

void PluginMultioutDeviceChainContainerNode::process(const engine::BlockContext& context)
{
    bool sound = false;
    bool notFinite = false;
    if (destination_) {
        // The chains are added to the destination, so it has to start silent; it also stays silent
        // if no chain is fed.
        plugin_output::makeSilent(destination_);
        const pluginhost::PluginAudioContext* plugin = audioContext_;
        // Without a context the count is 0, and isFedFrom(0) is false for every chain, so plugin
        // is not dereferenced in the loop.
        const std::int32_t channels = plugin ? plugin->outputCount() : 0;
        const std::int32_t frames =
            plugin ? std::min({context.frames, plugin->frameCapacity(), destination_->frames}) : 0;
        const bool notes = notesPresent();
        for (ComponentNode* node : chains_) {
            auto& chain = *static_cast<PluginOutputNestedDeviceChainNode*>(node);
            // With 4 output channels the pair (2, 3) is fed; with 3 channels it is skipped, since
            // 3 is not below 3.
            if (!chain.isFedFrom(channels))
                continue;
            engine::AudioBuffer* input = chain.feed().buffer();
            // Channels lie one stride apart: with a stride of 512, channel 2 starts 1024 samples
            // into the outputs.
            const float* left = plugin->outputs() + chain.outputs().left * plugin->channelStride();
            const float* right = plugin->outputs() + chain.outputs().right * plugin->channelStride();
            const bool active = plugin_output::takeOutputPair(input, left, right,
                                                              std::min(frames, input->frames), &notFinite);
            chain.setInputActivity(active, notes);
            if (!chain.processFunction().isNone())
                chain.processFunction()(context);
            // This also holds for a chain that did not run: without a routine its outport forwards
            // to its input, the feed, so the plug-in's audio is added unchanged.
            const engine::AudioBuffer* out = engine::resolvedAudioBuffer(chain.getOutport(0));
            if (!out)
                continue;
            ops::addInPlace(destination_, out, std::uint32_t(std::min(frames, out->frames)));
            // A constant buffer is judged by its first two values alone. One that is not constant
            // counts as sound without its samples being searched.
            if (!out->isConstant() || out->data()[0] != 0.0f || out->data()[1] != 0.0f)
                sound = true;
        }
    }
    // Without a destination the loop is skipped, and the run reports all silent, nothing
    // non-finite and not busy.
    allSilent_ = !sound;
    notFinite_ = notFinite;
    busy_ = sound;
}

} // namespace kvl::mirror
