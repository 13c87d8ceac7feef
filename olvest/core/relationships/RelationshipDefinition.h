#pragma once

#include "olvest/core/definitions/MemberFacts.h"
#include "olvest/core/definitions/PropertyDefinition.h"

#include <cstdint>
#include <vector>

namespace olvest::core {

// A property whose value is one object (one-to-one) or an ordered list of objects (one-to-many).
// The kind decides ownership: "strong" owns its targets and makes them children (their containing
// relationship is the owner's handle), "shared" counts without owning, "weak" holds plain pointers
// and neither owns nor keeps its targets alive. Kinds are compared by the identity of the three
// process-wide Strings, never by text. Generated subclasses reach the owner's field; the shared
// templates in RelationshipField.h do that for them.
class RelationshipDefinition : public PropertyDefinition
{
public:
    explicit RelationshipDefinition(const RelationshipFacts& facts)
        : PropertyDefinition(facts.name, facts.id, facts.flags, facts.declaringClass), kind_(facts.kind),
          elementName_(facts.elementName), targetClass_(facts.targetClass),
          builtStrong_(facts.kind == strongKind())
    {
    }

    // Function-local statics: definitions are built during other translation units' static
    // initialisation, so the kinds must exist on first use. Inline, as every strong item read or
    // inserted asks for one.
    static const base::core::String* strongKind()
    {
        static const base::core::String kind("strong");
        return &kind;
    }
    static const base::core::String* sharedKind()
    {
        static const base::core::String kind("shared");
        return &kind;
    }
    static const base::core::String* weakKind()
    {
        static const base::core::String kind("weak");
        return &kind;
    }

    // Given when the relationship is built.
    virtual ClassDefinition* getTargetClass() const { return targetClass_; }
    virtual std::uint64_t getMinCount() const = 0;
    virtual bool hasMaxCount() const = 0;
    virtual std::uint64_t getMaxCount() const = 0;
    virtual const base::core::String* getKind() const { return kind_; }
    // The singular name of one target.
    virtual base::core::String getElementName() const { return elementName_; }
    // One-to-one: 1 when not nullable, else whether a target is set; one-to-many: the item count.
    virtual std::int32_t getCount(ModelObject* object) const = 0;
    // One-to-one: the target (index ignored); one-to-many: the item at index, which must lie in
    // 0..count-1 (IndexOutOfRangeException otherwise).
    virtual ModelObject* getItem(ModelObject* object, std::int32_t index) const = 0;
    // One-to-one: 0; one-to-many: the owner's index of item, the count when absent.
    virtual std::int32_t indexOf(ModelObject* object, ModelObject* item) const = 0;
    // Appends the target (when set) or every item, in order. The flag is not used.
    virtual void collectTargets(ModelObject* object, std::vector<ModelObject*>& targets, bool flag) const = 0;

    bool isStrong() const { return getKind() == strongKind(); }
    bool isShared() const { return getKind() == sharedKind(); }
    bool isWeak() const { return getKind() == weakKind(); }

protected:
    // Whether the kind given when built is the strong one: what isStrong answers, as no
    // relationship class answers getKind otherwise, without the call and the kinds' first-use
    // check. For the owners' fields, which ask for every item they link.
    bool builtStrong() const noexcept { return builtStrong_; }

private:
    const base::core::String* kind_;
    base::core::String elementName_;
    ClassDefinition* targetClass_;
    bool builtStrong_;
};

} // namespace olvest::core
