#pragma once
// The settings that atoms hand to their processors when these are built (model thread), one
// overload of processorSettings per atom family; see AtomGlue.h. Only generated classes that are
// not hand-written may be named here: a hand-written class's base needs the whole class wherever
// it is included, so such an atom declares its overload in its own header, ahead of the class
// (SvfFilterAtom.h).

#include "kavel_common_atoms/ScalarCapableTwoOpAtom.h"

#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

namespace kvl::common_atoms {

// A change of second_input_is_scalar reaches the engine with the next processor set.
inline engine::TwoOpSettings processorSettings(const ScalarCapableTwoOpAtom& atom)
{
    return {atom.getSecondInputIsScalar()};
}

// The constant atoms hand their constant_value (double, int32 or bool); later changes come as
// command 0.
template <class A>
requires requires(const A& atom)
{
    atom.getConstantValue();
}
auto processorSettings(const A& atom)
{
    return atom.getConstantValue();
}

} // namespace kvl::common_atoms
