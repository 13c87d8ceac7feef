#pragma once

#include "olvest/core/errors/SerializationException.h"

#include "base/core/SmartPtr.h"

#include <cstdint>

namespace olvest::core {

class NumericAttributeDefinition;
class PropertyDefinition;
class RelationshipDefinition;
class StringAttributeDefinition;

// An invalid value read for one property. Thrown before anything is stored, so the object keeps
// its previous value.
class PropertyException : public SerializationException
{
public:
    PropertyException(const base::core::String& message, const PropertyDefinition* definition);
    PropertyException(const PropertyException& other);
    ~PropertyException() override;
    PropertyException* clone() const override { return new PropertyException(*this); }

    const PropertyDefinition* getPropertyDefinition() const noexcept { return definition_.get(); }

private:
    base::core::SmartPtr<const PropertyDefinition> definition_;
};

// A number outside the attribute's inclusive limits.
class ValueOutOfRangeException : public PropertyException
{
public:
    ValueOutOfRangeException(const NumericAttributeDefinition* definition, base::core::Object* value);
    ValueOutOfRangeException* clone() const override { return new ValueOutOfRangeException(*this); }

    base::core::Object* getValue() const noexcept { return value_.get(); }

private:
    base::core::SmartPtr<base::core::Object> value_;
};

class StringTooShortException : public PropertyException
{
public:
    StringTooShortException(const StringAttributeDefinition* definition, const base::core::String& value);
    StringTooShortException* clone() const override { return new StringTooShortException(*this); }

    const base::core::String& getValue() const noexcept { return value_; }

private:
    base::core::String value_;
};

class StringTooLongException : public PropertyException
{
public:
    StringTooLongException(const StringAttributeDefinition* definition, const base::core::String& value);
    StringTooLongException* clone() const override { return new StringTooLongException(*this); }

    const base::core::String& getValue() const noexcept { return value_; }

private:
    base::core::String value_;
};

// A back reference to an object number that the graph being read has not given out.
class BadObjectReferenceException : public PropertyException
{
public:
    BadObjectReferenceException(const RelationshipDefinition* definition, std::int32_t objectNumber);
    BadObjectReferenceException* clone() const override { return new BadObjectReferenceException(*this); }

    std::int32_t getObjectNumber() const noexcept { return objectNumber_; }

private:
    std::int32_t objectNumber_;
};

// Null read for a relationship that must hold a target. Keeps the definition uncounted.
class NullValueNotAllowedException : public SerializationException
{
public:
    explicit NullValueNotAllowedException(const RelationshipDefinition* definition);
    NullValueNotAllowedException* clone() const override { return new NullValueNotAllowedException(*this); }

    const RelationshipDefinition* getRelationshipDefinition() const noexcept { return definition_; }

private:
    const RelationshipDefinition* definition_;
};

} // namespace olvest::core
