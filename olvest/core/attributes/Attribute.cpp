/*
 * Passes listener and boxed-value calls on to the definition together with the owner object. The
 * handle class adds no field for the value, so toString asks the definition for it on every call
 * and shows what the object holds at that moment.
 */
#include "olvest/core/attributes/Attribute.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

base::core::String Attribute::toString() const
{
    base::core::StringBuilder text;
    text.appendString(className(*this));
    text.append("[value=");
    auto value = getBoxedValue();
    text.appendString(value ? value->toString() : base::core::String("null"));
    text.append("]");
    return text.toString();
}

bool Attribute::isSameProperty(const ModelElement* element) const
{
    // A null element and an element of another kind both fail the cast and compare as false.
    auto* other = dynamic_cast<const Attribute*>(element);
    return other && other->getDefinition() == getDefinition() && other->getOwner() == getOwner();
}

void Attribute::addValueListener(ValueListener* listener) const
{
    getDefinition()->addValueListener(getOwner(), listener);
}

base::core::SmartPtr<base::core::Object> Attribute::getBoxedValue() const
{
    return getDefinition()->getBoxedValue(getOwner());
}

void Attribute::removeValueListener(ValueListener* listener) const
{
    getDefinition()->removeValueListener(getOwner(), listener);
}

void Attribute::setBoxedValue(base::core::Object* box) const
{
    getDefinition()->setBoxedValue(getOwner(), box);
}

} // namespace olvest::core
