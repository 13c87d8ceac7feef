/*
 * Runs several nested chains on one shared pair of inputs and gathers their audio in a stereo mix.
 * Input connections are stored first and then passed to the listed chains; a chain inserted later
 * receives them on insertion. The parallel container has a routine only while its list holds a
 * chain, so the first insertion, the last removal and a clear each trigger a refresh. Per slice it
 * silences the mix, measures input activity once, reports it to each chain, then runs and adds
 * those that have a routine.
 */
#include "engine/mirror/chains/MultiNestedDeviceChainContainerNode.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/device/GenericModuleNode.h"

namespace kvl::mirror {

namespace ops = engine::AudiobufferOperations;

// A block size of 0 or less still gives the mix one stereo frame, the two samples clearMix()
// writes unconditionally.
MultiNestedDeviceChainContainerNode::MultiNestedDeviceChainContainerNode(core::EngineObject* object,
                                                                         engine::ProcessingFormat format)
    : NestedDeviceChainContainerNode(object), format_(format), mix_(std::max(format.blockSize, 1), 2)
{
}

// The chain list deletes the nodes it still holds (the nodes of a container's chains go back to
// the model thread with their objects, which take them out first).
MultiNestedDeviceChainContainerNode::~MultiNestedDeviceChainContainerNode() = default;

engine::PortKind MultiNestedDeviceChainContainerNode::outportKind(std::int32_t port)
{
    return port == 0 ? engine::PortKind::audioStereo : engine::PortKind::none;
}

NestedDeviceChainNode* MultiNestedDeviceChainContainerNode::chainAt(std::size_t i) const noexcept
{
    // The unchecked downcast relies on insertChild() having tested the type.
    return static_cast<NestedDeviceChainNode*>(chains_[i]);
}

void MultiNestedDeviceChainContainerNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port == 0)
        audioInput_ = outport;
    else if (port == 1)
        noteInput_ = outport;
    else
        return;
    // The virtual getters are asked instead of passing the argument on, so a derived container can
    // feed its chains from elsewhere. The members are stored above first because the default
    // getters return them.
    const engine::Outport* input = port == 0 ? chainAudioInput() : chainNoteInput();
    for (ComponentNode* chain : chains_)
        chain->connectInport(port, input);
}

void MultiNestedDeviceChainContainerNode::prepare()
{
    for (ComponentNode* chain : chains_)
        chain->prepare();
}

void MultiNestedDeviceChainContainerNode::resetState()
{
    for (ComponentNode* chain : chains_)
        chain->resetState();
}

bool MultiNestedDeviceChainContainerNode::acceptsChild(std::int32_t relation, EngineObjectNode* child,
                                                       std::int64_t)
{
    if (relation != 0)
        return unknownRelation();
    return dynamic_cast<NestedDeviceChainNode*>(child) != nullptr;
}

void MultiNestedDeviceChainContainerNode::insertChild(std::int32_t relation, EngineObjectNode* child,
                                                      std::int64_t index)
{
    auto* chain = relation == 0 ? dynamic_cast<NestedDeviceChainNode*>(child) : nullptr;
    if (!chain)
        return;
    // connectInport() reaches only chains already listed, so a newcomer has to be given the
    // current inputs here.
    chain->connectInport(0, chainAudioInput());
    chain->connectInport(1, chainNoteInput());
    chain->refreshProcessFunction(nullptr);
    // Read before the insertion: only the step from empty to filled can bring the routine into
    // being.
    const bool wasEmpty = chains_.empty();
    chains_.insert(index, chain);
    if (wasEmpty)
        engine::EngineNode::refreshProcessFunction(nullptr);
}

void MultiNestedDeviceChainContainerNode::removeChild(std::int32_t relation, EngineObjectNode* child,
                                                      std::int64_t)
{
    // A chain that was not listed triggers no refresh, even if the list is empty.
    if (relation == 0 && chains_.remove(static_cast<ComponentNode*>(child)) && chains_.empty())
        engine::EngineNode::refreshProcessFunction(nullptr);
}

void MultiNestedDeviceChainContainerNode::clearChildren(std::int32_t relation)
{
    if (relation != 0) {
        unknownRelation();
        return;
    }
    chains_.clear();
    // Comes after the clear because the choice of routine looks at whether the list is empty.
    engine::EngineNode::refreshProcessFunction(nullptr);
}

void MultiNestedDeviceChainContainerNode::wakeEnclosingModule()
{
    if (auto* module = dynamic_cast<GenericModuleNode*>(getParent()))
        module->queryParentChain();
}

void MultiNestedDeviceChainContainerNode::clearMix() noexcept
{
    engine::AudioBuffer& mix = *mix_.buffer();
    // With stride 0 every frame index leads to samples 0 and 1, so silencing costs the same for
    // any block size.
    mix.stride = 0;
    mix.data()[0] = 0.0f;
    mix.data()[1] = 0.0f;
    mix.makeConstant();
}

void MultiNestedDeviceChainContainerNode::addToMix(NestedDeviceChainNode& chain, std::int32_t frames) noexcept
{
    // Adding the mix to itself would double it, so that buffer is skipped.
    const engine::AudioBuffer* out = chain.output();
    if (out && out != mix_.buffer())
        ops::addInPlace(mix_.buffer(), out, std::uint32_t(std::min(frames, mix_.buffer()->frames)));
}

// --- Parallel layers.

engine::ProcessFunction ParallelNestedDeviceChainContainerNode::getProcessFunction()
{
    if (!chains_.empty())
        return engine::ProcessFunction::of<&ParallelNestedDeviceChainContainerNode::process>(this);
    // Without layers process() no longer runs to update these, so the last slice's sum and busy
    // state would otherwise linger.
    busy_ = false;
    clearMix();
    return {};
}

void ParallelNestedDeviceChainContainerNode::refreshProcessFunction(engine::Processable*)
{
    // The routine depends only on whether there are layers; a layer's change is seen per slice.
    engine::EngineNode::refreshProcessFunction(nullptr);
}

void ParallelNestedDeviceChainContainerNode::process(const engine::BlockContext& context)
{
    clearMix();
    const bool audio = audioInputActive(context.frames);
    const bool notes = notesPresent();
    bool ran = false;
    for (ComponentNode* node : chains_) {
        auto& chain = *static_cast<NestedDeviceChainNode*>(node);
        // Must precede the routine check, since the report can give an idle chain its routine
        // back.
        chain.setInputActivity(audio, notes);
        if (chain.processFunction().isNone())
            continue;
        chain.processFunction()(context);
        addToMix(chain, context.frames);
        ran = true;
    }
    // Busy means that a layer ran, even if it added only silence.
    busy_ = ran;
}

} // namespace kvl::mirror
