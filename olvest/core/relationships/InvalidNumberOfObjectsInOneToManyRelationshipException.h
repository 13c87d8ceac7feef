/*
 * Declares the exception that OneToManyRelationshipDefinition::checkCount raises through
 * refuseCount, carrying the relationship and the count that was found.
 */
#pragma once

#include "olvest/core/errors/SerializationException.h"

#include "base/core/SmartPtr.h"

#include <cstdint>

namespace olvest::core {

class RelationshipDefinition;

// A one-to-many relationship read with fewer items than its minimum or more than its maximum.
class InvalidNumberOfObjectsInOneToManyRelationshipException : public SerializationException
{
public:
    InvalidNumberOfObjectsInOneToManyRelationshipException(const RelationshipDefinition* definition,
                                                           std::int32_t count);
    InvalidNumberOfObjectsInOneToManyRelationshipException(
        const InvalidNumberOfObjectsInOneToManyRelationshipException& other);
    ~InvalidNumberOfObjectsInOneToManyRelationshipException() override;
    // Copies with the full type, so a holder of a base reference loses neither field; the caller
    // owns the new object.
    InvalidNumberOfObjectsInOneToManyRelationshipException* clone() const override
    {
        return new InvalidNumberOfObjectsInOneToManyRelationshipException(*this);
    }

    const RelationshipDefinition* getRelationshipDefinition() const noexcept { return definition_.get(); }
    std::int32_t getCount() const noexcept { return count_; }

private:
    // A counted reference, so the definition stays valid for as long as the exception or a clone
    // of it exists.
    base::core::SmartPtr<const RelationshipDefinition> definition_;
    std::int32_t count_;
};

} // namespace olvest::core
