/*
 * Plays a set of nested device chains as drum pads, each triggered by the key it is set to. Every
 * slice merges the incoming notes with the preview notes, sorts the result into the pads' own note
 * ports, then runs the pads in the active set and mixes their audio. A note or a choke puts a pad
 * in that set, and the pad stays there until it has no routine left, so idle pads cost nothing. A
 * second set remembers whose note ports were filled, so that the next slice can empty them.
 */
#include "engine/mirror/chains/DrumPadsNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"

#include <algorithm>
#include <bit>

namespace kvl::mirror {

using chain_parts::runIfAny;

namespace {

constexpr std::int32_t noteOn = 0;
constexpr std::int32_t rawMidi = 7;
constexpr std::int32_t choke = 8;

// Checked before a key indexes the 128-entry tables; a pad whose play note fails it is never
// reached by a note.
bool isKey(std::int32_t key) noexcept
{
    return key >= 0 && key < 128;
}

} // namespace

DrumPadsNode::DrumPadsNode(core::EngineObject* object, engine::ProcessingFormat format,
                           core::line::Block chokes)
    : MultiNestedDeviceChainContainerNode(object, format), merge_(2), chokes_(std::move(chokes))
{
    merge_.attach(this);
}

DrumPadsNode::~DrumPadsNode()
{
    delete noteObserver_;
    delete previewNotes_;
}

// Takes ownership of both nodes, either of which may be null. A node passed again is kept, a
// replaced one is deleted; the merge is then reconnected so that it no longer refers to a deleted
// node's outport.
void DrumPadsNode::sync(ComponentNode* noteObserver, ComponentNode* previewNotes)
{
    if (noteObserver_ != noteObserver)
        delete noteObserver_;
    if (previewNotes_ != previewNotes)
        delete previewNotes_;
    noteObserver_ = noteObserver;
    previewNotes_ = previewNotes;
    merge_.connectInport(0, noteInput_);
    merge_.connectInport(1, previewNotes_ ? previewNotes_->getOutport(0) : nullptr);
    if (noteObserver_) {
        noteObserver_->connectInport(0, merge_.getOutport(0));
        noteObserver_->attach(this);
        noteObserver_->refreshProcessFunction(nullptr);
    }
    if (previewNotes_)
        previewNotes_->attach(this);
    merge_.refreshProcessFunction(nullptr);
}

engine::PortKind DrumPadsNode::outportKind(std::int32_t port)
{
    return port == 0 ? engine::PortKind::audioStereo : engine::PortKind::none;
}

void DrumPadsNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    MultiNestedDeviceChainContainerNode::connectInport(port, outport);
    if (port == 1) {
        merge_.connectInport(0, outport);
        merge_.refreshProcessFunction(nullptr);
    }
}

void DrumPadsNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::drum_pads::dispatchMessage(*this, messageId, arguments))
        MultiNestedDeviceChainContainerNode::applyAttribute(messageId, arguments);
}

// Has a routine even with no pad active, since the notes that would wake a pad are only seen by
// running; busy_ tells whether a pad ran.
engine::ProcessFunction DrumPadsNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&DrumPadsNode::process>(this);
}

void DrumPadsNode::refreshProcessFunction(engine::Processable*)
{
    engine::EngineNode::refreshProcessFunction(nullptr);
    // A preview note must be heard even while the device sleeps.
    if (previewNotes_ && !previewNotes_->processFunction().isNone())
        wakeEnclosingModule();
}

// Visits the set bits in ascending order: bits 1 and 3 of word 1 give 65 and 67. Each word is
// copied first, so the callback may remove the pad it is given.
template <class F> void DrumPadsNode::PadSet::forEach(F&& f) const
{
    for (std::size_t w = 0; w < words_.size(); ++w) {
        for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1)
            f(w * 64 + std::size_t(std::countr_zero(bits)));
    }
}

std::bitset<DrumPadsNode::maxPads> DrumPadsNode::activePads() const noexcept
{
    std::bitset<maxPads> pads;
    active_.forEach([&](std::size_t pad) { pads.set(pad); });
    return pads;
}

void DrumPadsNode::mapKeys() noexcept
{
    padOfKey_.fill(-1);
    // Last to first, so that the first pad of a key is the one kept.
    for (std::size_t i = std::min(chains_.size(), maxPads); i-- > 0;) {
        // If pads 0 and 2 both play key 36, pad 2 is written first and pad 0 then overwrites it.
        const std::int32_t key = static_cast<const NestedDeviceChainNode*>(chains_[i])->playNote();
        if (isKey(key))
            padOfKey_[std::size_t(key)] = std::int16_t(i);
    }
}

// The caller passes a mapped pad, never -1.
void DrumPadsNode::deliver(std::int32_t pad, const engine::NoteEvent& event) noexcept
{
    if (engine::EventOutport* notes = chainAt(std::size_t(pad))->drumNotes())
        notes->writable<engine::NoteEvent>().push(event);
    received_.set(std::size_t(pad));
    active_.set(std::size_t(pad));
}

void DrumPadsNode::routeNotes() noexcept
{
    // The pads that received notes last slice are emptied now (a pad list changed since then only
    // empties a pad that is about to be filled anyway).
    if (received_.any()) {
        const std::size_t pads = std::min(chains_.size(), maxPads);
        received_.forEach([&](std::size_t i) {
            if (i < pads)
                if (engine::EventOutport* notes = chainAt(i)->drumNotes())
                    notes->writable<engine::NoteEvent>().clear();
        });
        received_.clear();
    }
    seen_.reset();
    const std::span<const ChokeEntry> table = chokes_.as<ChokeEntry>();
    bool mapped = false;
    for (const engine::NoteEvent& event : merge_.output()) {
        if (event.kind == rawMidi || !isKey(event.key))
            continue;
        seen_.set(std::size_t(event.key));
        // The map is built at the first usable note of a slice, so a slice without notes skips the
        // work and changed play notes still take effect.
        if (!mapped) {
            mapKeys();
            mapped = true;
        }
        const std::int32_t pad = padOfKey_[std::size_t(event.key)];
        if (pad < 0)
            continue;
        deliver(pad, event);
        if (event.kind != noteOn || table.empty())
            continue;
        // The lowest possible entry for this key, so the search lands on its first pair. This
        // needs a sorted table: with {42,44}, {42,46}, {46,42}, key 42 visits the first two and
        // stops at the third.
        const ChokeEntry first{std::uint8_t(event.key), 0};
        for (auto c = std::lower_bound(table.begin(), table.end(), first);
             c != table.end() && (*c)[0] == event.key; ++c) {
            const std::int32_t key = (*c)[1];
            const std::int32_t target = isKey(key) ? padOfKey_[std::size_t(key)] : -1;
            if (target < 0)
                continue;
            // The choke carries the note-on's time and goes straight to the pad, so it sets off no
            // further chokes.
            deliver(target, engine::NoteEvent{event.time, choke, key, 0, 0, 0, 0, 0});
            seen_.set(std::size_t(key));
        }
    }
    const std::size_t pads = std::min(chains_.size(), maxPads);
    // Covers active pads without notes this slice too: their note input must turn inactive, or
    // they would never become idle.
    active_.forEach([&](std::size_t i) {
        if (i >= pads)
            return;
        NestedDeviceChainNode& pad = *chainAt(i);
        pad.setInputActivity(false, isKey(pad.playNote()) && seen_.test(std::size_t(pad.playNote())));
    });
}

void DrumPadsNode::process(const engine::BlockContext& context)
{
    clearMix();
    runIfAny(previewNotes_, context);
    runIfAny(&merge_, context);
    runIfAny(noteObserver_, context);
    routeNotes();
    bool ran = false;
    const std::size_t pads = std::min(chains_.size(), maxPads);
    active_.forEach([&](std::size_t i) {
        // A pad past the list (shortened since it played) or without work leaves the set.
        NestedDeviceChainNode* pad = i < pads ? chainAt(i) : nullptr;
        // routeNotes has already updated the input activity, so a pad that just got notes has its
        // routine by now.
        if (!pad || pad->processFunction().isNone()) {
            active_.reset(i);
            return;
        }
        pad->processFunction()(context);
        addToMix(*pad, context.frames);
        ran = true;
    });
    busy_ = ran;
}

} // namespace kvl::mirror
