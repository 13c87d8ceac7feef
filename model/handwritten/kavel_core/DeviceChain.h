#pragma once

#include "kavel_core/DeviceChainBase.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a device chain. Its node's child list follows "playback_devices" (the
// devices that play, a shared list) on relation 0, as far as the chain owns them: a device plays in
// the chain whose "devices" holds it and nowhere else, so that one node list holds its node (and
// deletes it with the chain's node when the device goes with the chain). An inserted device goes
// with its node, made and prepared when it has none; a removal and a clear are posted while the
// devices are still listed. A device inserted into "devices" (the owning list) gets its node, and
// starts playing when the playback list names it already; one taken out of "devices" stops playing
// while the playback list still names it. A device listed twice plays once. The node also hears
// whether the chain observes input events and where its first instrument is, every time the
// application applies them, and sends back each note it played, which goes to the application as
// "event_played_on_engine". A chain without a node, or without an engine, posts nothing and makes no
// node. Model thread.
class DeviceChain : public DeviceChainBase
{
public:
    using DeviceChainBase::DeviceChainBase;

    EngineObjectNode* createEngineNode() override;

    void insertDevice(Device* item, std::int32_t index) override;
    void removeDevice(Device* item, std::int32_t index, bool deleted = true) override;
    void clearDevices() override;
    void insertPlaybackDevice(Device* item, std::int32_t index) override;
    void removePlaybackDevice(Device* item, std::int32_t index, bool deleted = true) override;
    // Posted also when the list is empty.
    void clearPlaybackDevices() override;
    // eventPlayedAction with its velocity (a float): "event_played_on_engine"; an action without
    // one, and any other code, is dropped.
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;

private:
    // Whether the chain owns `device` (its "devices" holds it): only then does it play it.
    bool plays(const Device* device) const;
    std::int32_t timesListed(const Device* device) const;
    // The index in the node's list of the playback entry at `position`: the entries before it
    // that play (each device once).
    std::int32_t nodeIndexOf(std::int32_t position) const;
};

} // namespace kvl::core
