#include "kavel_core/DeviceChain.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Device.h"
#include "kavel_core/DeviceChainMeter.h"
#include "kavel_core/PreviewNotePlayer.h"
#include "kavel_core/SelectableAudioSource.h"
#include "kavel_core/Track.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

using line::device_chain::relation::playbackDevices;

namespace {

// The chain's node while an engine runs it: one that may be told of its devices' moves. Without an
// engine a node the chain once had may be gone with its tree.
mirror::DeviceChainNode* liveNodeOf(const DeviceChain& chain)
{
    return postsToNode(chain) ? dynamic_cast<mirror::DeviceChainNode*>(chain.engineNodeIfCreated()) : nullptr;
}

// A device of its own that the chain plays (held by playback_devices only, outside every tree)
// posts to the chain's engine: without it, its node would have no queue to go back through as
// its last holder lets it go.
void adoptContext(const DeviceChain& chain, Device* device)
{
    if (device && !device->getParent() && !device->engineContext())
        device->setEngineContext(chain.engineContext());
}

} // namespace

void DeviceChain::insertDevice(Device* item, std::int32_t index)
{
    DeviceChainBase::insertDevice(item, index);
    if (!item || !postsToNode(*this) || indexOfDevice(item) < 0)
        return;
    mirror::EngineObjectNode* deviceNode = nodeForInsert(*item);
    if (mirror::DeviceChainNode* node = liveNodeOf(*this))
        node->ownDevice(deviceNode);
}

void DeviceChain::removeDevice(Device* item, std::int32_t index, bool deleted)
{
    EngineObject* leaving =
        itemToRemove(devicesCount(), index, item, [this](std::int32_t i) { return deviceAt(i); });
    if (mirror::DeviceChainNode* node = leaving ? liveNodeOf(*this) : nullptr)
        node->disownDevice(leaving->engineNodeIfCreated());
    DeviceChainBase::removeDevice(item, index, deleted);
}

void DeviceChain::clearDevices()
{
    if (mirror::DeviceChainNode* node = liveNodeOf(*this))
        for (std::int32_t i = 0; i < devicesCount(); ++i)
            if (Device* device = deviceAt(i))
                node->disownDevice(device->engineNodeIfCreated());
    DeviceChainBase::clearDevices();
}

void DeviceChain::deviceNodeCreated(Device& device)
{
    // Made while the chain's node exists (whose tree, engine or not, is the one the device's goes to).
    if (auto* node = dynamic_cast<mirror::DeviceChainNode*>(engineNodeIfCreated());
        node && indexOfDevice(&device) >= 0)
        node->ownDevice(device.engineNodeIfCreated());
}

void DeviceChain::insertPlaybackDevice(Device* item, std::int32_t index)
{
    DeviceChainBase::insertPlaybackDevice(item, index);
    adoptContext(*this, item);
    if (item && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(playbackDevices, item, index);
}

void DeviceChain::removePlaybackDevice(Device* item, std::int32_t index, bool deleted)
{
    postChildRemoved(playbackDevices,
                     itemToRemove(playbackDevicesCount(), index, item,
                                  [this](std::int32_t i) { return playbackDeviceAt(i); }),
                     index);
    DeviceChainBase::removePlaybackDevice(item, index, deleted);
}

void DeviceChain::clearPlaybackDevices()
{
    postRelationCleared(playbackDevices);
    DeviceChainBase::clearPlaybackDevices();
}

void DeviceChain::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    line::device_chain::dispatchAction(*this, code, arguments);
}

mirror::EngineObjectNode* DeviceChain::createEngineNode()
{
    mirror::DeviceChainSetup setup;
    setup.format = formatOf(*this);
    setup.inputMeter = nodeOf<mirror::ComponentNode>(getInputMeter());
    setup.previewNotes = nodeOf<mirror::ComponentNode>(getPreviewNotePlayer());
    setup.preFx = nodeOf<mirror::SelectableAudioSourceNode>(getPreFxAudioOutputSource());
    setup.observeInputEvents = getObserveInputEvents();
    setup.positionOfFirstInstrument = getPositionOfFirstInstrument();
    setup.ownsParts = true;
    // A track's chain gets its notes' room from the track, once notes can reach it.
    setup.noteRoomLater = dynamic_cast<const Track*>(getParent()) != nullptr;
    if (const mirror::EngineContext* context = engineContext())
        setup.queue = context->queue();
    setup.actionTarget = this;
    auto* node = new mirror::DeviceChainNode(this, setup);
    for (std::int32_t i = 0; i < playbackDevicesCount(); ++i)
        adoptContext(*this, playbackDeviceAt(i));
    createChildNodesFrom(*node, playbackDevices, playbackDevicesCount(),
                         [this](std::int32_t i) { return playbackDeviceAt(i); });
    // The devices it owns whose nodes exist already (those it plays, those made before it).
    for (std::int32_t i = 0; i < devicesCount(); ++i)
        if (Device* device = deviceAt(i))
            node->ownDevice(device->engineNodeIfCreated());
    return node;
}

} // namespace kvl::core
