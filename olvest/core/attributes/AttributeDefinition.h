#pragma once

#include "olvest/core/definitions/MemberFacts.h"
#include "olvest/core/definitions/PropertyDefinition.h"

namespace olvest::core {

class ValueListener;
struct ReportSite;

// A member that holds one plain value per object: what every attribute answers whatever its kind.
// The typed operations (getValue, setValueRaw, setValue, setValueThroughObject) belong to the kind
// (TypedAttributeDefinition); visitAttribute reaches them from here. The generated definition of
// each attribute knows where the value lives in its object; setValue records the change for the
// application, then stores; setValueThroughObject hands a value that came from the application to
// the object's apply operation and records nothing. Limits are checked only for values read from a
// stream.
class AttributeDefinition : public PropertyDefinition
{
public:
    template <class Value>
    explicit AttributeDefinition(const AttributeFacts<Value>& facts)
        : PropertyDefinition(facts.name, facts.id, facts.flags, facts.declaringClass),
          reducible_(facts.reducible)
    {
    }

    bool isSingleObject() const override { return false; }
    // Flag zero and no default.
    bool isRequired() const override { return getFlags() == 0 && !hasDefaultValue(); }

    // Attributes are not observable: both report an illegal state.
    virtual void addValueListener(ModelObject* object, ValueListener* listener) const;
    virtual void removeValueListener(ModelObject* object, ValueListener* listener) const;
    // True for the framework's own attributes; generated definitions answer false.
    virtual bool isBuiltIn() const { return true; }
    // False for definitions that keep a framework setter reporting that the value cannot change.
    virtual bool isChangeable() const { return true; }
    // Sets the value from a box as setValue does (recorded); a box the kind cannot take is
    // reported and changes nothing.
    virtual void setBoxedValue(ModelObject* object, base::core::Object* box) const = 0;
    // False for attributes whose every change must reach the application as a request of its own.
    virtual bool isReducible() const { return reducible_; }

    // The definition of this member that object's own class holds: this one when object's class
    // owns it, else the subclass's copy (by id, or by name for id 0). Recorded changes name it.
    const AttributeDefinition& heldBy(ModelObject* object) const;

protected:
    // Reports "The value of the <name> attribute cannot be changed" at site.
    void reportCannotChange(ReportSite& site) const;
    // Reports a box that the kind cannot take at site.
    void reportUnexpectedBox(const base::core::Object* box, ReportSite& site) const;

private:
    bool reducible_;
};

} // namespace olvest::core
