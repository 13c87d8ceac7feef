#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

#include <vector>

namespace olvest::core {

class AttributeDefinition;
class ModelObject;
class OneToOneRelationshipDefinition;
class OperationDefinition;

// One engine-side change of an attribute, handed to the recorder before it is stored: the object,
// the definition that the object's own class holds for the attribute, and the new value.
// visitAttribute (AttributeKinds.h) hands the definition and the value over typed by the kind.
class AttributeChange
{
public:
    // value is of Kind's value type and lives as long as the change; definition is of Kind.
    template <class Kind>
    AttributeChange(Kind, ModelObject* object, const AttributeDefinition& definition,
                    const typename Kind::Value& value) noexcept
        : object_(object), definition_(definition), value_(&value)
    {
    }

    ModelObject* getObject() const noexcept { return object_; }
    const AttributeDefinition& getDefinition() const noexcept { return definition_; }
    template <class Kind> const typename Kind::Value& getValue() const noexcept
    {
        return *static_cast<const typename Kind::Value*>(value_);
    }

private:
    ModelObject* object_;
    const AttributeDefinition& definition_;
    const void* value_;
};

// Where engine-side changes are recorded for the application: the change reduction buffer of the
// protocol client that holds the object's document. The framework cannot see the client, so the
// client installs a finder; without one, or for an object that no client holds, setters store
// without recording. The record calls come before the store, so the recorder still reads the old
// value through the definition. Manager thread only.
class ChangeRecorder
{
public:
    using Finder = ChangeRecorder* (*)(ModelObject* object);
    using Arguments = std::vector<base::core::SmartPtr<base::core::Object>>;

    virtual ~ChangeRecorder() = default;

    // An attribute of any kind changes; visit the change for its typed value.
    virtual void recordAttributeChange(const AttributeChange& change) = 0;
    // The engine asks the application to point a one-to-one relationship at target.
    virtual void recordPointerChange(ModelObject* object, const OneToOneRelationshipDefinition& definition,
                                     ModelObject* target) = 0;
    // A call of an operation that the application runs; arguments boxed in declaration order.
    virtual void recordInvocation(ModelObject* object, const OperationDefinition& definition,
                                  const Arguments& arguments) = 0;
    // A call that the application runs and the engine waits for: sent at once, returning when the
    // application has answered (or the recorder gives up waiting). A recorder that sends nothing
    // itself records it like any other call.
    virtual void invokeAndWait(ModelObject* object, const OperationDefinition& definition,
                               const Arguments& arguments)
    {
        recordInvocation(object, definition, arguments);
    }

    // The recorder of object's document, or null.
    static ChangeRecorder* forObject(ModelObject* object);
    // Installed once by the protocol client before any document is connected; null removes it.
    static void setFinder(Finder finder) noexcept;
};

} // namespace olvest::core
