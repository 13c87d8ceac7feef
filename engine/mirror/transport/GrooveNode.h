#pragma once

#include "engine/mirror/ComponentNode.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

class DiscreteValueAtomNode;
class FloatValueAtomNode;

// The groove's settings as the transport reads them each slice.
struct GrooveValues
{
    bool enabled = false;
    std::int32_t shuffleRate = 0; // "shuffle_rate" ordinal: 0 rate_1_8, 1 rate_1_16
    double shuffleAmount = 0;
    std::int32_t accentRate = 0; // "accent_rate" ordinal: 0 rate_1_4, 1 rate_1_8, 2 rate_1_16
    double accentAmount = 0;
    double accentPhase = 0;
};

// The node of the transport's groove. It owns the nodes of the groove's six value atoms, runs them
// first in every slice and keeps their current values for the transport, which turns them into
// per-frame accent offsets and the context's shuffle fields. A groove without atom nodes keeps the
// values it was given. Built on the model thread; processBlock on the audio thread.
class GrooveNode : public ComponentNode
{
public:
    // The six atoms in the order the node runs them.
    enum Atom : std::int32_t {
        accentAmountAtom = 0,
        accentPhaseAtom = 1,
        accentRateAtom = 2,
        shuffleAmountAtom = 3,
        shuffleRateAtom = 4,
        enabledAtom = 5,
    };
    static constexpr std::int32_t atomCount = 6;

    explicit GrooveNode(core::EngineObject* object, const GrooveValues& values = {});
    ~GrooveNode() override;

    // Model thread, before the node is reachable: takes the atom's node (owned; a different node
    // held before is deleted), refreshes its process function and prepares it. The amounts and the
    // phase are decimal atoms, the rates and the switch discrete ones; a node of another kind runs
    // but is not read.
    void adoptAtomNode(Atom atom, ComponentNode* node);
    ComponentNode* atomNode(Atom atom) const noexcept { return atoms_[std::size_t(atom)].get(); }

    // Runs the six atom nodes in order and takes their current values.
    virtual void processBlock(const engine::BlockContext& context);

    const GrooveValues& values() const noexcept { return values_; }
    void setValues(const GrooveValues& values) noexcept { values_ = values; }
    bool enabled() const noexcept { return values_.enabled; }

    // Accent cycles per beat: rate_1_4 0.5, rate_1_8 1, rate_1_16 2, any other 0.
    static double accentRateFactor(std::int32_t ordinal) noexcept;
    // Shuffle cycles per beat: rate_1_8 1, rate_1_16 2, any other 0.
    static double shuffleRateFactor(std::int32_t ordinal) noexcept;
    double accentRateFactor() const noexcept { return accentRateFactor(values_.accentRate); }
    double shuffleRateFactor() const noexcept { return shuffleRateFactor(values_.shuffleRate); }

private:
    std::array<std::unique_ptr<ComponentNode>, atomCount> atoms_;
    std::array<FloatValueAtomNode*, atomCount> decimals_{};
    std::array<DiscreteValueAtomNode*, atomCount> discretes_{};
    GrooveValues values_;
};

} // namespace kvl::mirror
