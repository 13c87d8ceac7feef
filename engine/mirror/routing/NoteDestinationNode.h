#pragma once

#include "engine/core/port/SwappableEventOutport.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_core/DestinationIoBusLine.h"
#include "engine/mirror/routing/NodeList.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

class NoteSourceNode;
class PreparedSwap;

// A note destination bus (a track's note input, a device's MIDI input, a hardware MIDI output):
// once per slice it merges its sources' note events into its own buffer, in time order.
//
// Its sources follow the model's "sources" list (inserted: index and the source's node; removed;
// cleared). It keeps the keys each source holds, so that a source
// that goes ends, in the next slice, the keys that only it held (note-off at time 0, velocity 0.5),
// however many sources remain: no note is left hanging. Model thread before the node is
// reachable, audio thread afterwards.
//
// A track's destination is built with a room of one event; the track hands over the room of
// eventCapacity events ahead of the first batch that lets notes reach it (prepareOutputRoom).
class NoteDestinationNode : public ComponentNode, private core::line::destination_io_bus::Messages
{
public:
    static constexpr std::int32_t maxSources = 64;
    static constexpr std::int32_t eventCapacity = 256;

    explicit NoteDestinationNode(core::EngineObject* object, bool roomLater = false);
    // The output's full room, to swap in ahead of the first notes; null once it is on its way (or
    // was built in place). Model thread.
    std::unique_ptr<PreparedSwap> prepareOutputRoom();

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    std::int32_t outportCount() override { return 1; }
    engine::PortKind outportKind(std::int32_t port) override
    {
        return port == 0 ? engine::PortKind::note : engine::PortKind::none;
    }
    engine::ProcessFunction getProcessFunction() override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // Notes a source's insertion: from then on something may send here (sourcePlanned). Asks for
    // no room of its own. Model thread.
    bool planMessage(std::int32_t messageId, const engine::Arguments* arguments) override;
    bool sourcePlanned() const noexcept { return sourcePlanned_; }

    // The merge of the slice (the process function).
    void processBlock(const engine::BlockContext& context) noexcept;

    const engine::EventBuffer<engine::NoteEvent>& merged() { return output_.writable<engine::NoteEvent>(); }
    bool isHeld(std::int32_t key) const noexcept;
    std::int32_t sourceCount() const noexcept { return sources_.size(); }
    EngineObjectNode* sourceAt(std::int32_t i) const noexcept { return sources_[i].node; }
    std::int64_t droppedSources() const noexcept { return sources_.dropped(); }

    bool insertSource(std::int32_t index, EngineObjectNode* source) noexcept;
    void removeSource(std::int32_t index, EngineObjectNode* source) noexcept;
    void clearSources() noexcept;

private:
    void onSourceInserted(std::int32_t index, EngineObjectNode* source) override
    {
        if (source)
            insertSource(index, source);
    }
    void onSourceRemoved(std::int32_t index, EngineObjectNode* source) override
    {
        removeSource(index, source);
    }
    void onSourcesCleared() override { clearSources(); }

protected:
    struct Source
    {
        EngineObjectNode* node;
        NoteSourceNode* notes; // the node as a note source bus, when it is one
        std::bitset<128> held;
    };

    // Hooks after a source joined (at its index) and before one leaves.
    virtual void connectSource(std::int32_t) {}
    virtual void disconnectSource(std::int32_t) {}
    const Source& source(std::int32_t i) const noexcept { return sources_[i]; }

private:
    void release(std::int32_t index) noexcept;

    engine::SwappableEventOutport output_;
    NodeList<Source, maxSources> sources_;
    std::bitset<128> releasing_;
    bool sourcePlanned_ = false; // model thread
    bool roomPrepared_;          // model thread
};

// The MIDI input of a plug-in device: the set of MIDI channels its sources have used, which the
// device's contents read. Each source attached to it tells it when its channel changes.
class EngineDeviceMidiNoteDestinationNode final : public NoteDestinationNode
{
public:
    using NoteDestinationNode::NoteDestinationNode;

    // Channels outside 0 to 15 are ignored.
    void addChannel(std::int32_t channel) noexcept
    {
        if (channel >= 0 && channel < 16)
            channels_ |= std::uint16_t(1u << channel);
    }
    std::uint16_t channels() const noexcept { return channels_; }
    // The device's contents read the set once per slice and then clear it.
    void clearChannels() noexcept { channels_ = 0; }
    // The note events of the first source assigned to the channel, in the sources' order; null
    // when no source has the channel or its outport has no note buffer.
    const engine::EventBufferBase* channelNotes(std::int32_t channel) const noexcept;

protected:
    void connectSource(std::int32_t index) override;
    void disconnectSource(std::int32_t index) override;

private:
    std::uint16_t channels_ = 0;
};

} // namespace kvl::mirror
