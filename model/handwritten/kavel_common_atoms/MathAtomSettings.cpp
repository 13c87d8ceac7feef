/*
 * Turns a comparison and a pair of domains into ordinals for their processors' settings, filled by
 * position with source before destination.
 */
#include "kavel_common_atoms/CompareAtom.h"
#include "kavel_common_atoms/DomainConverterAtom.h"

namespace kvl::common_atoms {

engine::CompareSettings processorSettings(const CompareAtomBase& atom)
{
    return {ordinalOf(atom.getComparison())};
}

engine::DomainConverterSettings processorSettings(const DomainConverterAtomBase& atom)
{
    return {ordinalOf(atom.getSourceDomain()), ordinalOf(atom.getDestinationDomain())};
}

} // namespace kvl::common_atoms
