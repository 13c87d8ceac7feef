#include "kavel_core/DeviceChain.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Device.h"
#include "kavel_core/DeviceChainMeter.h"
#include "kavel_core/PreviewNotePlayer.h"
#include "kavel_core/SelectableAudioSource.h"
#include "kavel_core/Track.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/device/ChainMessages.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

namespace chainMessage = messages::device_chain;
constexpr std::int32_t playbackDevices = messages::childrenRelation;

bool DeviceChain::plays(const Device* device) const
{
    return device && device->getParent() == this;
}

std::int32_t DeviceChain::timesListed(const Device* device) const
{
    std::int32_t times = 0;
    for (std::int32_t i = 0; i < playbackDevicesCount(); ++i)
        times += playbackDeviceAt(i) == device ? 1 : 0;
    return times;
}

std::int32_t DeviceChain::nodeIndexOf(std::int32_t position) const
{
    std::int32_t index = 0;
    for (std::int32_t i = 0; i < position && i < playbackDevicesCount(); ++i)
        index += plays(playbackDeviceAt(i)) && indexOfPlaybackDevice(playbackDeviceAt(i)) == i ? 1 : 0;
    return index;
}

void DeviceChain::insertDevice(Device* item, std::int32_t index)
{
    DeviceChainBase::insertDevice(item, index);
    if (!item || !postsToNode(*this) || !nodeForInsert(*item))
        return;
    // A device that the playback list names already starts playing as it comes into the chain.
    if (const std::int32_t at = indexOfPlaybackDevice(item); at >= 0)
        postChildInserted(playbackDevices, item, nodeIndexOf(at));
}

void DeviceChain::removeDevice(Device* item, std::int32_t index, bool deleted)
{
    auto* removed = static_cast<Device*>(
        itemToRemove(devicesCount(), index, item, [this](std::int32_t i) { return deviceAt(i); }));
    // A device leaving the chain stops playing in it, whatever the playback list still names.
    if (const std::int32_t at = removed ? indexOfPlaybackDevice(removed) : -1; at >= 0)
        postChildRemoved(playbackDevices, removed, nodeIndexOf(at));
    DeviceChainBase::removeDevice(item, index, deleted);
}

void DeviceChain::clearDevices()
{
    for (std::int32_t i = playbackDevicesCount() - 1; i >= 0; --i)
        if (Device* device = playbackDeviceAt(i); plays(device) && indexOfPlaybackDevice(device) == i)
            postChildRemoved(playbackDevices, device, nodeIndexOf(i));
    DeviceChainBase::clearDevices();
}

void DeviceChain::insertPlaybackDevice(Device* item, std::int32_t index)
{
    DeviceChainBase::insertPlaybackDevice(item, index);
    if (plays(item) && timesListed(item) == 1 && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(playbackDevices, item, nodeIndexOf(indexOfPlaybackDevice(item)));
}

void DeviceChain::removePlaybackDevice(Device* item, std::int32_t index, bool deleted)
{
    EngineObject* removed = itemToRemove(playbackDevicesCount(), index, item,
                                         [this](std::int32_t i) { return playbackDeviceAt(i); });
    if (plays(static_cast<Device*>(removed)) && timesListed(static_cast<Device*>(removed)) == 1)
        postChildRemoved(playbackDevices, removed, nodeIndexOf(index));
    DeviceChainBase::removePlaybackDevice(item, index, deleted);
}

void DeviceChain::clearPlaybackDevices()
{
    postRelationCleared(playbackDevices);
    DeviceChainBase::clearPlaybackDevices();
}

void DeviceChain::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    if (code == chainMessage::eventPlayedAction && arguments && arguments->count() > 0 &&
        arguments->tag(0) == engine::Arguments::Tag::float32)
        eventPlayedOnEngine(arguments->floatAt(0));
}

EngineObjectNode* DeviceChain::createEngineNode()
{
    DeviceChainSetup setup;
    setup.format = formatOf(*this);
    setup.inputMeter = nodeOf<ComponentNode>(getInputMeter());
    setup.previewNotes = nodeOf<ComponentNode>(getPreviewNotePlayer());
    setup.preFx = nodeOf<SelectableAudioSourceNode>(getPreFxAudioOutputSource());
    setup.observeInputEvents = getObserveInputEvents();
    setup.positionOfFirstInstrument = getPositionOfFirstInstrument();
    setup.ownsParts = true;
    // A track's chain gets its notes' room from the track, once notes can reach it.
    setup.noteRoomLater = dynamic_cast<const Track*>(getParent()) != nullptr;
    if (const EngineContext* context = engineContext())
        setup.queue = context->queue();
    setup.actionTarget = this;
    auto* node = new DeviceChainNode(this, setup);
    std::int32_t index = 0;
    for (std::int32_t i = 0; i < playbackDevicesCount(); ++i) {
        Device* device = playbackDeviceAt(i);
        EngineObjectNode* child =
            plays(device) && indexOfPlaybackDevice(device) == i ? device->getEngineNode() : nullptr;
        if (!child)
            continue;
        node->planChildInserted(messages::childrenRelation, child, index);
        node->childInserted(messages::childrenRelation, child, index);
        ++index;
    }
    return node;
}

} // namespace kvl::core
