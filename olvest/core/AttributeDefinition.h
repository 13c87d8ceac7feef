#pragma once

#include "olvest/core/PropertyDefinition.h"

namespace olvest::core {

class ValueListener;
struct ReportSite;

// A member that holds one plain value per object. The framework's typed subclasses know the kind,
// default and limits; the generated definition of each attribute knows where the value lives in
// its object (getValue, setValueRaw) and how a change is applied (setValue records for the
// application, then stores; setValueThroughObject hands a value that came from the application to
// the object's apply operation and records nothing). Limits are checked only for values read from
// a stream.
class AttributeDefinition : public PropertyDefinition
{
public:
    using PropertyDefinition::PropertyDefinition;

    base::core::SmartPtr<Type> getType() const override;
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
    // Sets the value from a box as setValue does (recorded). Reported as unchangeable here.
    virtual void setBoxedValue(ModelObject* object, base::core::Object* box) const;
    // False for attributes whose every change must reach the application as a request of its own.
    virtual bool isReducible() const { return true; }

protected:
    // The definition of this member that object's own class holds: this one when object's class
    // owns it, else the subclass's copy (by id, or by name for id 0).
    AttributeDefinition* definitionHeldBy(ModelObject* object) const;
    // Reports "The value of the <name> attribute cannot be changed" at site.
    void reportCannotChange(ReportSite& site) const;
    // Reports a box that the kind cannot take at site.
    void reportUnexpectedBox(const base::core::Object* box, ReportSite& site) const;
    // "attribute <name> is not observable"
    void reportNotObservable(ReportSite& site) const;
};

} // namespace olvest::core
