/*
 * Keeps one set of groove settings current by running up to six atom nodes per slice and copying
 * out their results. adoptAtomNode stores a node once as its owner and again under its value type,
 * so processBlock needs no cast while rendering. A setting whose slot has no readable node stays
 * as the constructor or setValues left it.
 */
#include "engine/mirror/transport/GrooveNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/parameters/DiscreteValueAtomNode.h"
#include "engine/mirror/parameters/FloatValueAtomNode.h"

namespace kvl::mirror {

GrooveNode::GrooveNode(core::EngineObject* object, const GrooveValues& values)
    : ComponentNode(object), values_(values)
{
}

GrooveNode::~GrooveNode() = default;

void GrooveNode::adoptAtomNode(Atom atom, ComponentNode* node)
{
    const auto i = std::size_t(atom);
    // Resetting a unique_ptr to the pointer it already holds would delete the node and leave it
    // dangling, so adopting the same node again skips the reset.
    if (atoms_[i].get() != node)
        atoms_[i].reset(node);
    // A null node clears both views, so a removed atom is no longer read.
    decimals_[i] = dynamic_cast<FloatValueAtomNode*>(node);
    discretes_[i] = dynamic_cast<DiscreteValueAtomNode*>(node);
    if (node) {
        node->attach(this);
        node->prepare();
    }
}

void GrooveNode::processBlock(const engine::BlockContext& context)
{
    for (const auto& atom : atoms_) {
        if (atom && !atom->processFunction().isNone())
            atom->processFunction()(context);
    }
    auto decimal = [&](Atom atom, double& value) {
        if (const FloatValueAtomNode* node = decimals_[std::size_t(atom)])
            value = node->targetValue();
    };
    auto discrete = [&](Atom atom, std::int32_t& value) {
        if (const DiscreteValueAtomNode* node = discretes_[std::size_t(atom)])
            value = node->currentValue();
    };
    decimal(accentAmountAtom, values_.accentAmount);
    decimal(accentPhaseAtom, values_.accentPhase);
    discrete(accentRateAtom, values_.accentRate);
    decimal(shuffleAmountAtom, values_.shuffleAmount);
    discrete(shuffleRateAtom, values_.shuffleRate);
    // INT32_MIN counts as off just like 0; other values, such as 1 or -1, switch the groove on.
    if (const DiscreteValueAtomNode* node = discretes_[enabledAtom])
        values_.enabled = node->currentValue() != 0 && node->currentValue() != INT32_MIN;
}

double GrooveNode::accentRateFactor(std::int32_t ordinal) noexcept
{
    switch (ordinal) {
    case 0:
        return 0.5;
    case 1:
        return 1.0;
    case 2:
        return 2.0;
    default:
        return 0.0;
    }
}

double GrooveNode::shuffleRateFactor(std::int32_t ordinal) noexcept
{
    switch (ordinal) {
    case 0:
        return 1.0;
    case 1:
        return 2.0;
    default:
        return 0.0;
    }
}

} // namespace kvl::mirror
