/*
 * Builds a send's node from the model's current state, and passes later output alignment delays to
 * that node together with a delay line made for them. The stored value serves both routes: a delay
 * applied before the node exists is only stored, and reaches the node through its setup.
 */
#include "kavel_core/SendModule.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/DelayBounds.h"
#include "kavel_core/SendAudioSource.h"
#include "kavel_core/SendValueAtom.h"

#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/chains/SendModuleNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"

#include <algorithm>

namespace kvl::core {

void SendModule::applyOutputAlignmentCompensationDelay(std::int32_t value)
{
    checkDelayFrames(*this, "output_alignment_compensation_delay", value);
    // The stereo delay line is made here, on the model thread; the node takes it over.
    olvest::core::storeIfChanged(outputAlignmentCompensationDelay_, value);
    if (engineNodeIfCreated()) {
        // Message and delay line get the same clamped length: a held -5 would give 0 frames for
        // both, 64 gives 64.
        const std::int32_t frames = std::max(outputAlignmentCompensationDelay_, 0);
        line::send_module::postOutputAlignmentDelay(*this, frames,
                                                    mirror::chain_parts::stereoDelayLineFor(frames));
    }
}

mirror::EngineObjectNode* SendModule::createEngineNode()
{
    mirror::SendSetup setup;
    setup.format = formatOf(*this);
    setup.amount = nodeOf<mirror::ComponentNode>(getSendAmount());
    setup.output = nodeOf<mirror::SendAudioSourceNode>(getSendOutput());
    setup.preFader = getPreFaderResult();
    setup.outputAlignmentDelay = getOutputAlignmentCompensationDelay();
    setup.ownsParts = true;
    return new mirror::SendModuleNode(this, setup);
}

} // namespace kvl::core
