/*
 * Reads the attributes of four event atoms into the values their processors start with; the atom's
 * base class picks the overload, and enumerations cross as ordinals.
 */
#include "kavel_common_atoms/DecimalEventFilterAtom.h"
#include "kavel_common_atoms/MidiParameterExtractAtom.h"
#include "kavel_common_atoms/NoteMuteAtom.h"
#include "kavel_common_atoms/PitchBendInputAtom.h"

namespace kvl::common_atoms {

engine::DecimalEventFilterSettings processorSettings(const DecimalEventFilterAtomBase& atom)
{
    return {ordinalOf(atom.getComparison()), atom.getComparisonValue()};
}

float processorSettings(const PitchBendInputAtomBase& atom)
{
    return atom.getRange();
}

engine::MidiParameterSettings processorSettings(const MidiParameterExtractAtomBase& atom)
{
    // Filled by position, so type, channel and index must keep the order of the struct's fields.
    return {ordinalOf(atom.getParameterType()), atom.getChannel(), atom.getIndex()};
}

bool processorSettings(const NoteMuteAtomBase& atom)
{
    return atom.getInvert();
}

} // namespace kvl::common_atoms
