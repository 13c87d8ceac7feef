#include "kavel_common_atoms/CompareAtom.h"
#include "kavel_common_atoms/DomainConverterAtom.h"

namespace kvl::common_atoms {
namespace {

std::int32_t ordinalOf(const olvest::core::EnumValue* value)
{
    return value ? value->getValueId() : 0;
}

} // namespace

engine::CompareSettings processorSettings(const CompareAtomBase& atom)
{
    return {ordinalOf(atom.getComparison())};
}

engine::DomainConverterSettings processorSettings(const DomainConverterAtomBase& atom)
{
    return {ordinalOf(atom.getSourceDomain()), ordinalOf(atom.getDestinationDomain())};
}

} // namespace kvl::common_atoms
