#pragma once

#include "olvest/core/members/PropertyException.h"

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace olvest::core {

class ModelObject;
class PropertyDefinition;
class RelationshipDefinition;

// Which properties of an object are written, and which objects travel as external references
// rather than inline. Immutable; the shared instances live until the process ends.
class WriteOptions : public base::core::Object
{
public:
    using PropertyFilter = bool (*)(ModelObject* object, const PropertyDefinition* property);

    explicit WriteOptions(PropertyFilter filter) noexcept : filter_(filter) {}

    virtual bool acceptsProperty(ModelObject* object, const PropertyDefinition* property) const
    {
        return filter_(object, property);
    }
    virtual PropertyFilter getPropertyFilter() const { return filter_; }
    // True where object is written as an external reference (getExternalReference) instead of
    // inline; never here.
    virtual bool isObjectExternal(ModelObject* object, ModelObject* root) const;
    // Must be overridden together with isObjectExternal: reports an illegal state here and answers
    // the empty text.
    virtual base::core::String getExternalReference(ModelObject* object, ModelObject* root) const;

private:
    PropertyFilter filter_;
};

// Which properties a read accepts, and how external references resolve.
class ReadOptions : public base::core::Object
{
public:
    using PropertyFilter = bool (*)(const PropertyDefinition* property);

    explicit ReadOptions(PropertyFilter filter) noexcept : filter_(filter) {}

    virtual bool acceptsProperty(const PropertyDefinition* property) const { return filter_(property); }
    virtual PropertyFilter getPropertyFilter() const { return filter_; }
    // The object the text names, never null; an override that cannot resolve it throws. Here every
    // reference is invalid.
    virtual base::core::SmartPtr<ModelObject>
    resolveExternalReference(const RelationshipDefinition* relationship,
                             const base::core::String& reference) const;

private:
    PropertyFilter filter_;
};

// The shared options. Protocol objects travel under the defaults, which leave out every property
// with a non-zero flag byte (the object id among them); whole documents are read with all
// properties. A compact binary reader and writer must accept the same properties.
const WriteOptions& defaultWriteOptions();
// The defaults, less properties that hold their default value.
const WriteOptions& changedValuesWriteOptions();
const WriteOptions& allPropertiesWriteOptions();
const ReadOptions& defaultReadOptions();
const ReadOptions& allPropertiesReadOptions();

// An external reference the read options cannot resolve.
class InvalidExternalReferenceException : public PropertyException
{
public:
    InvalidExternalReferenceException(const RelationshipDefinition* relationship,
                                      const base::core::String& reference);
    InvalidExternalReferenceException* clone() const override
    {
        return new InvalidExternalReferenceException(*this);
    }

    const base::core::String& getReference() const noexcept { return reference_; }

private:
    base::core::String reference_;
};

} // namespace olvest::core
