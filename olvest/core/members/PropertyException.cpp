/*
 * Builds the exceptions for property values that cannot be accepted: numbers out of range, strings
 * of the wrong length, bad object references and forbidden nulls. Each constructor has a helper
 * compose the full message from the definition and the offending value, then passes it to its base
 * class. The helpers share appendWhere, so every message names the property and its owning class
 * in the same form.
 */
#include "olvest/core/members/PropertyException.h"

#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/attributes/StringAttributeDefinition.h"
#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

// " for <kind> <name> in class <qualified owner name>"
void appendWhere(base::core::StringBuilder& text, const char* kind, const PropertyDefinition* definition)
{
    // Starts with a space, so callers end their own text without one.
    text.append(" for ");
    text.append(kind);
    text.appendChar(' ');
    text.appendString(definition->getName());
    text.append(" in class ");
    // A definition without an owner class leaves the text ending after "in class ".
    if (const ClassDefinition* owner = definition->getOwnerClass())
        text.appendString(owner->getQualifiedName());
}

void appendLimit(base::core::StringBuilder& text, const base::core::SmartPtr<base::core::Number>& limit,
                 const char* none)
{
    // A null limit means that side is open, and the words in none stand in its place.
    if (limit)
        text.appendString(limit->toString());
    else
        text.append(none);
}

base::core::String rangeMessage(const NumericAttributeDefinition* definition, const base::core::Object* value)
{
    base::core::StringBuilder text("Invalid value ");
    // The value may be null; it then appears as the word null instead of being dereferenced.
    text.appendString(value ? value->toString() : base::core::String("null"));
    appendWhere(text, "attribute", definition);
    // With a minimum of 1 and no maximum, this line of the message reads "Expected a value in the
    // range 1...no maximum."
    text.append(":\nExpected a value in the range ");
    appendLimit(text, definition->getMinimum(), "no minimum");
    text.append("...");
    appendLimit(text, definition->getMaximum(), "no maximum");
    text.append(".");
    return text.toString();
}

base::core::String lengthMessage(const StringAttributeDefinition* definition, const base::core::String& value,
                                 const char* expectation, std::int64_t length)
{
    // The value is quoted, so an empty string or spaces at its ends stay visible in the message.
    base::core::StringBuilder text("Invalid string value \"");
    text.appendString(value);
    text.appendChar('"');
    appendWhere(text, "attribute", definition);
    text.append(":\nExpected a string with ");
    // The caller supplies the wording: "at least" with length 3 gives "Expected a string with at
    // least 3 characters". Unlike the other messages, this one has no full stop.
    text.append(expectation);
    text.appendChar(' ');
    text.appendInt64(length);
    text.append(" characters");
    return text.toString();
}

base::core::String referenceMessage(const RelationshipDefinition* definition, std::int32_t objectNumber)
{
    base::core::StringBuilder text("Bad object reference ");
    // The number is printed as it was passed in, so object number 42 gives "Bad object reference
    // 42 for relationship ...".
    text.appendInt(objectNumber);
    appendWhere(text, "relationship", definition);
    text.append(".");
    return text.toString();
}

base::core::String nullMessage(const RelationshipDefinition* definition)
{
    base::core::StringBuilder text("Null value is not allowed");
    appendWhere(text, "relationship", definition);
    text.append(".");
    return text.toString();
}

} // namespace

// The message arrives finished; the definition is stored beside it, so the property concerned need
// not be read back out of the text.
PropertyException::PropertyException(const base::core::String& message, const PropertyDefinition* definition)
    : SerializationException(message), definition_(definition)
{
}

PropertyException::PropertyException(const PropertyException& other) = default;

PropertyException::~PropertyException() = default;

// The base class is initialized before value_, so the message is built from the parameter, not
// from the member.
ValueOutOfRangeException::ValueOutOfRangeException(const NumericAttributeDefinition* definition,
                                                   base::core::Object* value)
    : PropertyException(rangeMessage(definition, value), definition), value_(value)
{
}

// Quotes the minimum length as the limit that was missed; nothing here compares it with the value,
// so the thrower must have done that.
StringTooShortException::StringTooShortException(const StringAttributeDefinition* definition,
                                                 const base::core::String& value)
    : PropertyException(lengthMessage(definition, value, "at least", definition->getMinimumLength()),
                        definition),
      value_(value)
{
}

// The counterpart for the upper limit: same message layout, with the maximum length in it.
StringTooLongException::StringTooLongException(const StringAttributeDefinition* definition,
                                               const base::core::String& value)
    : PropertyException(lengthMessage(definition, value, "a maximum of", definition->getMaximumLength()),
                        definition),
      value_(value)
{
}

BadObjectReferenceException::BadObjectReferenceException(const RelationshipDefinition* definition,
                                                         std::int32_t objectNumber)
    : PropertyException(referenceMessage(definition, objectNumber), definition), objectNumber_(objectNumber)
{
}

// Passes its message straight to SerializationException and keeps the definition itself, so a
// handler for PropertyException does not catch it.
NullValueNotAllowedException::NullValueNotAllowedException(const RelationshipDefinition* definition)
    : SerializationException(nullMessage(definition)), definition_(definition)
{
}

} // namespace olvest::core
