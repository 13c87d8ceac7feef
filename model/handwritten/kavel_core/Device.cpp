/*
 * Builds a device's engine node out of the nodes of its parts, then keeps that node current while
 * the model changes. Creation fetches the part nodes first and hands them to the new node; later
 * changes to macros, contents and contents delay travel as messages. Inserts and setters change
 * the model before they post, while removals and clears post before the model changes.
 */
#include "kavel_core/Device.h"
#include "kavel_core/DelayBounds.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Component.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMeter.h"
#include "kavel_core/DeviceEnabledValueAtom.h"
#include "kavel_core/DeviceMacro.h"
#include "kavel_core/EngineDeviceAudioSource.h"
#include "kavel_core/EngineDeviceNoteSource.h"
#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/device/DeviceMacroNode.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/messages/kavel_core/DeviceLine.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "olvest/core/attributes/AttributeField.h"

#include <algorithm>
#include <array>

namespace kvl::core {

void Device::engineNodeCreated(mirror::EngineObjectNode* node)
{
    // A device whose parent is not a chain has no chain to tell, and the cast then gives null.
    DeviceBase::engineNodeCreated(node);
    if (auto* chain = dynamic_cast<DeviceChain*>(getParent()))
        chain->deviceNodeCreated(*this);
}

void Device::insertMacro(DeviceMacro* item, std::int32_t index)
{
    DeviceBase::insertMacro(item, index);
    // The position is looked up again after the insert, so the message carries the place the macro
    // really has, whatever index was asked for. The node is asked for last, so none is made for a
    // macro that is not listed or a device that posts nothing.
    if (item && postsToNode(*this) && indexOfMacro(item) >= 0 && nodeForInsert(*item))
        postChildInserted(line::device::relation::macros, item, indexOfMacro(item));
}

void Device::removeMacro(DeviceMacro* item, std::int32_t index, bool deleted)
{
    // This must come before the base call: the macro is found through the list, and afterwards its
    // entry would be gone.
    postChildRemoved(line::device::relation::macros,
                     itemToRemove(macrosCount(), index, item, [this](std::int32_t i) { return macroAt(i); }),
                     index);
    DeviceBase::removeMacro(item, index, deleted);
}

void Device::clearMacros()
{
    postRelationCleared(line::device::relation::macros);
    DeviceBase::clearMacros();
}

mirror::EngineObjectNode* Device::createEngineNode()
{
    const mirror::EngineContext* context = engineContext();
    mirror::DeviceNode* node = newDeviceNode(context ? context->format() : engine::ProcessingFormat{},
                                             getHasAudioOutput(), getHasNoteOutput());
    const auto componentNode = [](EngineObject* object) {
        return object ? dynamic_cast<mirror::ComponentNode*>(object->getEngineNode()) : nullptr;
    };
    // Slots without a macro stay null, and macros beyond macroCount are left out of the node.
    std::array<mirror::DeviceMacroNode*, mirror::DeviceNode::macroCount> macros{};
    for (std::int32_t i = 0; i < std::int32_t(macros.size()) && i < macrosCount(); ++i) {
        if (DeviceMacro* macro = macroAt(i))
            macros[std::size_t(i)] = dynamic_cast<mirror::DeviceMacroNode*>(macro->getEngineNode());
    }
    node->setMacros(macros);
    node->setOutputMeter(componentNode(getOutputMeter()));
    // Returns the plain node because the two output sources are cast to different classes below.
    const auto sourceNode = [](EngineObject* object) -> mirror::EngineObjectNode* {
        return object ? object->getEngineNode() : nullptr;
    };
    node->setOutputSources(
        dynamic_cast<mirror::SelectableAudioSourceNode*>(sourceNode(getDeviceOutputSource())),
        dynamic_cast<mirror::SelectableNoteSourceNode*>(sourceNode(getDeviceNoteOutputSource())));
    EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper();
    auto* activity =
        helper ? dynamic_cast<mirror::EngineSharedMemoryHelperNode*>(helper->getEngineNode()) : nullptr;
    node->ownParts();
    node->syncFromParts(componentNode(getEnabled()), activity, componentNode(getDeviceContents()),
                        getDeviceContentsDelay(), getEffectiveActive());
    return node;
}

// Subclasses choose their node class here; createEngineNode then fills whichever node comes back
// in the same way.
mirror::DeviceNode* Device::newDeviceNode(engine::ProcessingFormat format, bool hasAudioOutput,
                                          bool hasNoteOutput)
{
    return new mirror::NativeDeviceNode(this, format, hasAudioOutput, hasNoteOutput);
}

void Device::setDeviceContents(Component* target)
{
    DeviceBase::setDeviceContents(target);
    if (!postsToNode(*this))
        return;
    mirror::EngineObjectNode* contents = nullptr;
    // Reads the contents back from the model instead of using the argument, so the node gets what
    // the device really holds.
    if (Component* held = getDeviceContents()) {
        contents = held->engineNodeIfCreated();
        // A node that exists already is passed on as it is. Only one made here is prepared, and
        // that happens before the message hands it to the device's node.
        if (!contents && (contents = held->getEngineNode()))
            contents->prepare();
    }
    line::device::postContents(*this, contents);
}

void Device::applyDeviceContentsDelay(std::int32_t value)
{
    checkDelayFrames(*this, "device_contents_delay", value);
    olvest::core::storeIfChanged(deviceContentsDelay_, value);
    // The bypass delays' lines are made here, never on the audio thread.
    if (engineNodeIfCreated()) {
        // A negative delay is stored as given but posted as zero: -64 sends 0 frames with a line
        // and queue made for 0, while 64 sends 64.
        const std::int32_t frames = std::max(value, 0);
        line::device::postContentsDelay(*this, frames, mirror::DeviceNode::contentsDelayLine(frames),
                                        mirror::DeviceNode::contentsDelayQueue(frames));
    }
}

} // namespace kvl::core
