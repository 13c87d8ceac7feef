#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DomainConverterAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// A value converted from one numeric domain to another (linear, decibel, pitch and so on). Its
// processor is still to come: until then it asks for none and its node idles. Both domains post
// their ordinals in every case.
class DomainConverterAtom : public IdleAtomOf<DomainConverterAtomBase>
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
