#pragma once

#include "engine/core/processors/routing/NoteMergeProcessor.h"
#include "engine/mirror/chains/MultiNestedDeviceChainContainerNode.h"
#include "engine/mirror/messages/kavel_core/DrumPadsLine.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace kvl::mirror {

// The node of a drum machine's pads: a container whose chains are the pads (each a nested chain
// for drums, in pad order). Once per slice it merges the note input with the pads' preview notes,
// shows them to the note observer, and routes every note by key to the first pad that plays that
// key, into the pad's drum note outport; a note-on also chokes, through the choke table, the pads
// its key silences (kind-8 events at the note-on's time). Only pads that received notes or still
// have work run; the output is the sum of the pads that ran. The pads that run are found by
// walking the set bits of the active set, and the pad of a key in a table made once in a slice
// with notes, so an idle pad costs next to nothing.
//
// At most maxPads pads are routed; keys and play notes outside 0 to 127 never match; a full drum
// note outport drops the event (counted by its buffer). Nothing here allocates on the audio thread.
//
// Ports: inport 0 stereo audio, 1 notes; outport 0 the stereo mix. The choke table message
// replaces the choke table; the old one goes back in the message and is freed on the model thread.
// Other ids go to the container.
//
// Built and synced on the model thread while unreachable; the rest on the audio thread.
class DrumPadsNode final : public MultiNestedDeviceChainContainerNode, private core::line::drum_pads::Messages
{
public:
    static constexpr std::size_t maxPads = 128;
    // One choke as the node reads it: the low eight bits of the source key, then of the destination
    // key. A table is sorted ascending by source, then destination, both unsigned; equal entries
    // stay.
    using ChokeEntry = std::array<std::uint8_t, 2>;

    // `chokes` holds the sorted table (empty for none).
    DrumPadsNode(core::EngineObject* object, engine::ProcessingFormat format, core::line::Block chokes = {});
    ~DrumPadsNode() override;

    // Model thread, while unreachable: the note observer's node (inport 0 gets the merged notes)
    // and the preview note player's (notes on outport 0), which this node owns from then on (a
    // different held one is deleted). Either may be null.
    void sync(ComponentNode* noteObserver, ComponentNode* previewNotes);

    engine::PortKind outportKind(std::int32_t port) override;
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    void refreshProcessFunction(engine::Processable* child) override;

    void process(const engine::BlockContext& context);

    std::int32_t chokeCount() const noexcept { return std::int32_t(chokes_.as<ChokeEntry>().size()); }
    const ChokeEntry* chokes() const noexcept { return chokes_.as<ChokeEntry>().data(); }
    std::bitset<maxPads> activePads() const noexcept;
    // The keys of this slice's notes, including those no pad plays and the choked pads' keys.
    const std::bitset<128>& seenKeys() const noexcept { return seen_; }
    const engine::EventBuffer<engine::NoteEvent>& mergedNotes() const noexcept { return merge_.output(); }

protected:
    const engine::Outport* chainNoteInput() override { return merge_.getOutport(0); }

private:
    // maxPads bits as words, walked by their set bits.
    class PadSet
    {
    public:
        void set(std::size_t pad) noexcept { words_[pad / 64] |= bit(pad); }
        void reset(std::size_t pad) noexcept { words_[pad / 64] &= ~bit(pad); }
        bool test(std::size_t pad) const noexcept { return (words_[pad / 64] & bit(pad)) != 0; }
        bool any() const noexcept { return (words_[0] | words_[1]) != 0; }
        void clear() noexcept { words_ = {}; }
        // f(pad) for each pad in the set when the walk starts, in pad order.
        template <class F> void forEach(F&& f) const;

    private:
        static std::uint64_t bit(std::size_t pad) noexcept { return std::uint64_t{1} << (pad % 64); }
        std::array<std::uint64_t, maxPads / 64> words_{};
    };

    void onChokeTable(core::line::Block& table) override { chokes_.swap(table); }

    // The key table: for each key, the first of the first maxPads pads that plays it (-1 for
    // none). Made in each slice that routes a note, since the pads and their play notes may have
    // changed at the slice's start.
    void mapKeys() noexcept;
    void deliver(std::int32_t pad, const engine::NoteEvent& event) noexcept;
    void routeNotes() noexcept;

    engine::NoteMergeProcessor merge_;
    ComponentNode* noteObserver_ = nullptr;
    ComponentNode* previewNotes_ = nullptr;
    core::line::Block chokes_;
    PadSet received_;
    PadSet active_;
    std::bitset<128> seen_;
    std::array<std::int16_t, 128> padOfKey_{};
};

} // namespace kvl::mirror
