/*
 * Builds the text of the exception thrown for a list whose item count breaks its relationship's
 * limits, and keeps the definition and count for the catcher.
 */
#include "olvest/core/relationships/InvalidNumberOfObjectsInOneToManyRelationshipException.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

base::core::String countMessage(const RelationshipDefinition* definition, std::int32_t count)
{
    // For a count of 5 the text reads: Invalid number of objects (5) found in one to many
    // relationship clips in class studio.track.
    base::core::StringBuilder text("Invalid number of objects (");
    text.appendInt(count);
    text.append(") found");
    text.append(" in one to many relationship ");
    text.appendString(definition->getName());
    text.append(" in class ");
    // Without an owner class the name is left out and the text ends in "in class ."
    if (const ClassDefinition* owner = definition->getOwnerClass())
        text.appendString(owner->getQualifiedName());
    text.append(".");
    return text.toString();
}

} // namespace

// The definition must not be null, since countMessage dereferences it before the members are set.
InvalidNumberOfObjectsInOneToManyRelationshipException::
    InvalidNumberOfObjectsInOneToManyRelationshipException(const RelationshipDefinition* definition,
                                                           std::int32_t count)
    : SerializationException(countMessage(definition, count)), definition_(definition), count_(count)
{
}

InvalidNumberOfObjectsInOneToManyRelationshipException::
    InvalidNumberOfObjectsInOneToManyRelationshipException(
        const InvalidNumberOfObjectsInOneToManyRelationshipException& other) = default;

InvalidNumberOfObjectsInOneToManyRelationshipException::
    ~InvalidNumberOfObjectsInOneToManyRelationshipException() = default;

} // namespace olvest::core
