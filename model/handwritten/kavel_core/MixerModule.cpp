/*
 * Supplies what concrete mixers build their nodes from, and forwards later changes of the
 * alignment delay and the send list. mixerSetup gathers the starting values and the parts' nodes;
 * createSendNodes then lists the sends in the new node and prepares it. After that, edits go to
 * the node as messages.
 */
#include "kavel_core/MixerModule.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/DelayBounds.h"
#include "kavel_core/MuteValueAtom.h"
#include "kavel_core/PanValueAtom.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/VolumeValueAtom.h"
#include "kavel_core/VuMeterAtom.h"

#include "engine/mirror/chains/ChainRecords.h"

#include <algorithm>

namespace kvl::core {

void MixerModule::applyOutputAlignmentCompensationDelay(std::int32_t value)
{
    checkDelayFrames(*this, "output_alignment_compensation_delay", value);
    // The stereo delay line is made here, on the model thread; the node takes it over.
    olvest::core::storeIfChanged(outputAlignmentCompensationDelay_, value);
    // Only an existing node is told; one made later gets the delay through mixerSetup. The frame
    // count posted never goes below 0: a stored -5 would post 0, a stored 48 posts 48, and the
    // delay line is made for that same count.
    if (engineNodeIfCreated()) {
        const std::int32_t frames = std::max(outputAlignmentCompensationDelay_, 0);
        line::mixer_module::postOutputAlignmentDelay(*this, frames,
                                                     mirror::chain_parts::stereoDelayLineFor(frames));
    }
}

void MixerModule::insertSend(SendModule* item, std::int32_t index)
{
    MixerModuleBase::insertSend(item, index);
    // The tests run left to right, so a send's node is made only when this mixer posts to its own
    // node. Nothing is posted for a null send or for one that gets no node.
    if (item && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(line::mixer_module::relation::sends, item, index);
}

void MixerModule::removeSend(SendModule* item, std::int32_t index, bool deleted)
{
    // The send is looked up before the base class removes it, while the count and the index still
    // describe the list.
    postChildRemoved(line::mixer_module::relation::sends,
                     itemToRemove(sendsCount(), index, item, [this](std::int32_t i) { return sendAt(i); }),
                     index);
    MixerModuleBase::removeSend(item, index, deleted);
}

void MixerModule::clearSends()
{
    postRelationCleared(line::mixer_module::relation::sends);
    MixerModuleBase::clearSends();
}

mirror::MixerSetup MixerModule::mixerSetup()
{
    mirror::MixerSetup setup;
    setup.format = formatOf(*this);
    setup.volume = nodeOf<mirror::ComponentNode>(getVolume());
    setup.pan = nodeOf<mirror::ComponentNode>(getPan());
    setup.mute = nodeOf<mirror::ComponentNode>(getMute());
    setup.meter = nodeOf<mirror::ComponentNode>(getVuMeter());
    setup.solo = getSolo();
    setup.mutedBySoloInPlace = getMutedBySoloInPlace();
    setup.outputAlignmentDelay = getOutputAlignmentCompensationDelay();
    setup.ownsParts = true;
    return setup;
}

void MixerModule::createSendNodes(mirror::MixerModuleNode& node)
{
    createChildNodesFrom(node, line::mixer_module::relation::sends, sendsCount(),
                         [this](std::int32_t i) { return sendAt(i); });
    node.prepare();
}

} // namespace kvl::core
