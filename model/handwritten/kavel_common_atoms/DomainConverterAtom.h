#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DomainConverterAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// The domains the processors start with (declared ahead of the class, so that its creator finds
// them); later changes come as commands 0 (source) and 1 (destination).
engine::DomainConverterSettings processorSettings(const DomainConverterAtomBase& atom);

// The input converted from the source domain to the destination domain.
class DomainConverterAtom : public AtomOf<DomainConverterAtomBase, engine::DomainConverterAtomProcessor>
{
public:
    static constexpr std::int32_t sourceDomainCommand = 0;
    static constexpr std::int32_t destinationDomainCommand = 1;

    void applySourceDomain(olvest::core::EnumValue* value) override
    {
        storeAndPostOrdinal(*this, sourceDomainCommand, sourceDomain_, value);
    }
    void applyDestinationDomain(olvest::core::EnumValue* value) override
    {
        storeAndPostOrdinal(*this, destinationDomainCommand, destinationDomain_, value);
    }
};

} // namespace kvl::common_atoms
