#pragma once

#include "kavel_core/DeviceChainBase.h"

#include "engine/mirror/messages/kavel_core/DeviceChainLine.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a device chain. Its node's child list follows "playback_devices" (the
// devices that play, a shared list) on line::device_chain::relation::playbackDevices: an inserted device goes
// with its node, made and prepared when it has none; a removal and a clear are posted while the devices are
// still listed. A device inserted into "devices" (the owning list) gets its node, and the chain's node owns
// it (deletes it with itself) until the device leaves "devices"; nothing is posted for it. The node also
// hears whether the chain observes input events and where its first instrument is, every time the application
// applies them, and sends back each note it played, which goes to the application as
// "event_played_on_engine". A chain without a node, or without an engine, posts nothing and makes no node.
// Model thread.
class DeviceChain : public DeviceChainBase, private line::device_chain::Actions
{
public:
    using DeviceChainBase::DeviceChainBase;

    mirror::EngineObjectNode* createEngineNode() override;

    void insertDevice(Device* item, std::int32_t index) override;
    void removeDevice(Device* item, std::int32_t index, bool deleted = true) override;
    void clearDevices() override;
    // The chain's node takes `device`'s node as its own when the chain has a node and owns the
    // device (a device's node made after its chain's).
    void deviceNodeCreated(Device& device);
    void insertPlaybackDevice(Device* item, std::int32_t index) override;
    void removePlaybackDevice(Device* item, std::int32_t index, bool deleted = true) override;
    // Posted also when the list is empty.
    void clearPlaybackDevices() override;
    // The event-played action with its velocity (a float): "event_played_on_engine"; an action
    // without one, and any other code, is dropped.
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;

private:
    void onEventPlayed(float velocity) override { eventPlayedOnEngine(velocity); }
};

} // namespace kvl::core
