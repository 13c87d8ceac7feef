#pragma once

#include "olvest/core/definitions/MemberDefinition.h"
#include "olvest/core/definitions/PropertyDefinition.h"
#include "olvest/core/objects/ModelElement.h"
#include "olvest/core/objects/ModelObject.h"

#include <cstdint>

namespace olvest::core {

class Type;

// A short-lived handle binding one member definition to one model object, for generic code. The
// handle counts its definition but not its owner: the owner must outlive the handle. A holder
// embedded in its object holds its definition plain: definitions live as long as their module,
// and the holders, one per relationship of every object, stay as small as they can.
class Member : public ModelElement
{
public:
    Member(ModelObject* owner, MemberDefinition* definition)
        : owner_(owner), definition_(base::core::SmartPtr<MemberDefinition>(definition).detach())
    {
    }
    // A copy of a handle counts the definition again; a copy of a bound holder stays uncounted.
    Member(const Member& other) noexcept
        : ModelElement(other), embedded_(other.embedded_), owner_(other.owner_),
          definition_(other.embedded_ ? other.definition_
                                      : base::core::SmartPtr<MemberDefinition>(other.definition_).detach())
    {
    }
    Member& operator=(const Member& other) noexcept
    {
        if (this != &other) {
            MemberDefinition* counted =
                other.embedded_ ? nullptr
                                : base::core::SmartPtr<MemberDefinition>(other.definition_).detach();
            releaseDefinition();
            embedded_ = other.embedded_;
            owner_ = other.owner_;
            definition_ = other.embedded_ ? other.definition_ : counted;
        }
        return *this;
    }
    ~Member() override { releaseDefinition(); }

    // This handle, or a handle of the same owner whose definition is the same member.
    bool equals(const ModelElement* element) const override;
    MemberDefinition* getDefinition() const override { return definition_; }
    ModelObject* getParent() const override { return owner_; }
    // The owner's root.
    ModelObject* getRoot() const override;
    // The owner's path and this member.
    base::core::SmartPtr<ModelPath> getPath() const override;
    // Handles have nothing of their own to check.
    void checkInvariants() override {}

    virtual base::core::String getName() const { return definition_->getName(); }

    ModelObject* getOwner() const noexcept { return owner_; }

    // A bound (embedded) handle is never deleted through its counted references.
    bool prepareForDeletion() override { return !embedded_; }

protected:
    // A handle embedded in its object, bound later.
    Member() = default;
    // Binds an embedded handle. From then on the counted references handed out for it never free
    // it (prepareForDeletion says no): it lives and dies with its owner. A flag rather than a
    // pinned reference, as binding happens for every object made and needs no atomic operation.
    // Only for a holder made by the default constructor, which counts no definition.
    void bind(ModelObject* owner, MemberDefinition* definition) noexcept
    {
        owner_ = owner;
        definition_ = definition;
        embedded_ = true;
    }

private:
    // A handle that is not bound holds a reference to its definition (none while it has none).
    // Out of line: the holders embedded in every object only test the flag.
    void releaseDefinition() noexcept
    {
        if (!embedded_)
            dropDefinition();
    }
    void dropDefinition() noexcept;

    // First, so that it takes the room the reference count leaves free.
    bool embedded_ = false;
    ModelObject* owner_ = nullptr;
    // Counted by hand, unless embedded_.
    MemberDefinition* definition_ = nullptr;
};

// The handle of an attribute or a relationship.
class Property : public Member
{
public:
    Property(ModelObject* owner, PropertyDefinition* definition) : Member(owner, definition) {}

    PropertyDefinition* getDefinition() const override
    {
        return static_cast<PropertyDefinition*>(Member::getDefinition());
    }

    virtual std::uint8_t getFlags() const { return getDefinition()->getFlags(); }
    virtual bool hasDefaultValue() const { return getDefinition()->hasDefaultValue(); }
    virtual bool isDefaultValue() const { return getDefinition()->isDefaultValue(getOwner()); }
    virtual base::core::SmartPtr<Type> getType() const;

    // Attributes and one-to-one relationships hold one value: the boxed attribute value or the
    // target. Expressions read and set it through these (the "value" member of a value type).
    virtual bool holdsValue() const { return false; }
    virtual base::core::SmartPtr<base::core::Object> getHeldValue() const { return nullptr; }
    virtual void setHeldValue(base::core::Object* /*value*/) const {}

protected:
    Property() = default;
};

} // namespace olvest::core
