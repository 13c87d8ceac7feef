#pragma once

#include "kavel_core/DeviceBase.h"

#include "engine/core/graph/ProcessorCreationRecord.h"

namespace kvl::mirror {
class DeviceNode;
} // namespace kvl::mirror

namespace kvl::core {

// The engine's side of every device, native or plug-in: the contents, the contents' delay and
// whether the device is effectively active reach the device's node, every time the application
// applies them. Model thread.
class Device : public DeviceBase
{
public:
    using DeviceBase::DeviceBase;

    // A device node with the nodes of `enabled`, the macros, the output meter and sources, the
    // activity helper and the contents, and the contents' delay and effective-active state of this
    // device. A native device's contents is a generic module; contents whose class has no node
    // class yet (a plug-in's) get a silent node, so the enabled device is silent and the disabled
    // one passes its input.
    mirror::EngineObjectNode* createEngineNode() override;

    // After the generated setter: the contents' node, built and prepared when the contents has
    // none yet, goes to the device's node; a cleared contents goes as null.
    void setDeviceContents(Component* target) override;
    void applyDeviceContentsDelay(std::int32_t value) override;
    // The owning chain's node, when it has one, takes the new node as its own.
    void engineNodeCreated(mirror::EngineObjectNode* node) override;
    // The macros' list reaches the node in the batch that changes it: an inserted macro's node
    // (made and prepared when missing) takes its place, a macro taken out or deleted is let go of
    // first, whatever the request that takes it out (so no node keeps a macro whose node goes).
    void insertMacro(DeviceMacro* item, std::int32_t index) override;
    void removeMacro(DeviceMacro* item, std::int32_t index, bool deleted = true) override;
    void clearMacros() override;

protected:
    // The node class of this kind of device, before its parts are synced.
    virtual mirror::DeviceNode* newDeviceNode(engine::ProcessingFormat format, bool hasAudioOutput,
                                              bool hasNoteOutput);
};

} // namespace kvl::core
