#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/chains/MultiNestedDeviceChainContainerNode.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/messages/kavel_core/PluginOutputNestedDeviceChainLine.h"

#include <cstddef>
#include <cstdint>

namespace pluginhost {
class PluginAudioContext;
}

namespace kvl::mirror {

// The chain behind one or two output channels of a multi-output plug-in: a nested chain whose
// input is its own stereo buffer, which the output chains' container fills from the plug-in's
// output channels `left` and `right` each slice. A left index below 0 means the chain is not fed.
//
// The output-indices message (line::plugin_output_nested_device_chain: left, right) moves the
// channels; one that leaves the chain unfed resets its state. The nested chain's messages work as
// ever.
//
// Built on the model thread while unreachable; the rest on the audio thread.
class PluginOutputNestedDeviceChainNode final
    : public NestedDeviceChainNode,
      private core::line::plugin_output_nested_device_chain::Messages
{
public:
    struct Outputs
    {
        std::int32_t left = -1;
        std::int32_t right = -1;
    };
    // The channels of a model's index list: none gives (-1, -1), one index i (i, i) (a mono output
    // feeds both sides), more the first two (the rest are the application's).
    static Outputs outputsOf(const std::int32_t* indices, std::size_t count) noexcept;

    // The input buffer holds the format's block size.
    PluginOutputNestedDeviceChainNode(core::EngineObject* object, bool active,
                                      engine::ProcessingFormat format, Outputs outputs);

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    Outputs outputs() const noexcept { return outputs_; }
    // Whether both channels exist among `channelCount` output channels.
    bool isFedFrom(std::int32_t channelCount) const noexcept
    {
        return outputs_.left >= 0 && outputs_.right >= 0 && outputs_.left < channelCount &&
               outputs_.right < channelCount;
    }
    // What the chain reads at its inport 0.
    engine::AudioOutport& feed() noexcept { return feed_; }

private:
    void onOutputIndices(std::int32_t left, std::int32_t right) override;

    engine::AudioOutport feed_;
    Outputs outputs_;
};

// The container of a multi-output plug-in's output chains (child relation 0, in the model's
// order). While it holds a chain, the plug-in's contents node hands it the instance's audio context
// and its own audio output each slice (handOver) and runs it in place of writing channels 0 and 1:
// every chain whose channels the plug-in has is fed from them (as the main output is: non-finite or
// inaudible audio is silence, peaks beyond ±4 clamped), is run, and its output is summed into the
// destination. Chains whose channels the plug-in lacks stay silent and are not run.
//
// Only output chains are taken as children; a container without any has no routine.
//
// Built on the model thread while unreachable; the rest on the audio thread.
class alignas(64) PluginMultioutDeviceChainContainerNode final : public MultiNestedDeviceChainContainerNode
{
public:
    using MultiNestedDeviceChainContainerNode::MultiNestedDeviceChainContainerNode;

    engine::ProcessFunction getProcessFunction() override;
    void refreshProcessFunction(engine::Processable* child) override;
    // Port 1 (notes) reaches every chain; the chains' audio comes from the plug-in.
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    bool acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;

    // Before each run: the instance's context and the buffer the chains are summed into.
    void handOver(pluginhost::PluginAudioContext* context, engine::AudioBuffer* destination) noexcept
    {
        audioContext_ = context;
        destination_ = destination;
    }
    void process(const engine::BlockContext& context);
    // Whether no chain had sound in the last run.
    bool allSilent() const noexcept { return allSilent_; }
    // Whether a chain's pair of the plug-in's channels held a NaN or an infinity in the last run.
    bool tookNotFinite() const noexcept { return notFinite_; }

private:
    pluginhost::PluginAudioContext* audioContext_ = nullptr;
    engine::AudioBuffer* destination_ = nullptr;
    bool allSilent_ = true;
    bool notFinite_ = false;
};

} // namespace kvl::mirror
