/*
 * Builds the run-time index of one model class and answers lookups in it. While the schema is
 * installed, the setters and addMemberDefinition fill the lists and maps; the find methods then
 * only read them. members_ alone holds the members by SmartPtr, and the other lists and maps point
 * to the same objects, so a member must not leave members_ while the class lives.
 */
#include "olvest/core/definitions/ClassDefinition.h"

#include "olvest/core/attributes/AttributeDefinition.h"
#include "olvest/core/definitions/FindIn.h"
#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/relationships/RelationshipDefinition.h"
#include "olvest/core/types/ClassInvariant.h"
#include "olvest/core/types/ClassType.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

// Most classes have far fewer members; reserving avoids regrowth while the schema installs.
constexpr std::size_t reservedMembers = 64;

} // namespace

// The ClassType receives this before construction has finished, so its constructor must not rely
// on overrides from derived classes. getType hands out this one instance each time.
ClassDefinition::ClassDefinition(const base::core::String& name, std::int32_t classId)
    : DefinitionWithType(name), classReference_{classId, name}, type_(new ClassType(this))
{
    members_.reserve(reservedMembers);
}

ClassDefinition::~ClassDefinition() = default;

base::core::SmartPtr<Type> ClassDefinition::getType() const
{
    return type_;
}

void ClassDefinition::notImplemented(const base::core::String&) const
{
    static ReportSite site{"ClassDefinition", __LINE__};
    reportFailure("Not implemented", site);
}

// module must not be null. The qualified name is put together once, so both names must be final by
// now.
void ClassDefinition::setModule(ModuleDefinition* module)
{
    module_ = module;
    base::core::StringBuilder text;
    text.appendString(module->getName());
    text.appendChar('.');
    text.appendString(getName());
    qualifiedName_ = text.toString();
}

void ClassDefinition::setSuperclass(ClassDefinition* superclass)
{
    // Meant for one call per class: nothing removes the entry from a former superclass, and
    // repeating the call would add a second one.
    superclass_ = superclass;
    if (superclass)
        superclass->subclasses_.push_back(this);
}

bool ClassDefinition::isSubclassOf(const ClassDefinition* other) const noexcept
{
    // Starting at this makes a class count as its own subclass. A null other answers false,
    // because the loop ends before null is compared.
    for (const ClassDefinition* c = this; c; c = c->superclass_) {
        if (c == other)
            return true;
    }
    return false;
}

void ClassDefinition::addMemberDefinition(MemberDefinition* member)
{
    member->setOwnerClass(this);
    members_.emplace_back(member);
    membersByName_[member->getName()] = member;
    auto* property = dynamic_cast<PropertyDefinition*>(member);
    if (member->getMemberId() != 0) {
        membersById_[member->getMemberId()] = member;
        // Stored even when null, so that a non-property reusing an id also displaces the earlier
        // property and both id maps agree.
        propertiesById_[member->getMemberId()] = property;
    }
    if (property)
        properties_.push_back(property);
    if (auto* attribute = dynamic_cast<AttributeDefinition*>(member)) {
        attributes_.push_back(attribute);
    } else if (auto* relationship = dynamic_cast<RelationshipDefinition*>(member)) {
        relationships_.push_back(relationship);
        // Asked just once, so a relationship must know whether it is strong before it is added.
        if (relationship->isStrong())
            strongRelationships_.push_back(relationship);
    } else if (OperationDefinition* operation = member->asOperation()) {
        operations_.push_back(operation);
    }
}

MemberDefinition* ClassDefinition::findMemberByName(const base::core::String& name) const
{
    return findIn(membersByName_, name);
}

PropertyDefinition* ClassDefinition::findPropertyByName(const base::core::String& name) const
{
    // dynamic_cast of null gives null, so an unknown name needs no test of its own.
    return dynamic_cast<PropertyDefinition*>(findMemberByName(name));
}

AttributeDefinition* ClassDefinition::findAttributeByName(const base::core::String& name) const
{
    return dynamic_cast<AttributeDefinition*>(findMemberByName(name));
}

RelationshipDefinition* ClassDefinition::findRelationshipByName(const base::core::String& name) const
{
    return dynamic_cast<RelationshipDefinition*>(findMemberByName(name));
}

MemberDefinition* ClassDefinition::findMemberById(std::int32_t memberId) const
{
    return findIn(membersById_, memberId);
}

PropertyDefinition* ClassDefinition::findPropertyById(std::int32_t memberId) const
{
    // The id of an operation is present here with a null entry, so it answers the same as an
    // unknown id.
    return findIn(propertiesById_, memberId);
}

void ClassDefinition::addInvariant(ClassInvariant* invariant)
{
    invariants_.emplace_back(invariant);
}

} // namespace olvest::core
