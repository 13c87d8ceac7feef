#pragma once

#include "base/core/UUID.h"

#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>
#include <vector>

namespace olvest::core {

class BoolAttributeDefinition;
class ByteArrayAttributeDefinition;
class EnumAttributeDefinition;
class EnumValue;
class FloatArrayAttributeDefinition;
class Int16ArrayAttributeDefinition;
class Int32ArrayAttributeDefinition;
class OneToOneRelationshipDefinition;
class OperationDefinition;
class DoubleAttributeDefinition;
class FloatAttributeDefinition;
class Int32AttributeDefinition;
class Int64AttributeDefinition;
class ModelObject;
class StringAttributeDefinition;
class UUIDAttributeDefinition;

// Where engine-side attribute changes are recorded for the application: the change reduction
// buffer of the protocol client that holds the object's document. The framework cannot see the
// client, so the client installs a finder; without one, or for an object that no client holds,
// setters store without recording. The record calls come before the store, so the recorder still
// reads the old value through the definition. Manager thread only.
class ChangeRecorder
{
public:
    using Finder = ChangeRecorder* (*)(ModelObject* object);

    virtual ~ChangeRecorder() = default;

    // definition is the one that object's own class holds for the member.
    virtual void recordBoolChange(ModelObject* object, BoolAttributeDefinition* definition, bool value) = 0;
    virtual void recordInt32Change(ModelObject* object, Int32AttributeDefinition* definition,
                                   std::int32_t value) = 0;
    virtual void recordInt64Change(ModelObject* object, Int64AttributeDefinition* definition,
                                   std::int64_t value) = 0;
    virtual void recordFloatChange(ModelObject* object, FloatAttributeDefinition* definition,
                                   float value) = 0;
    virtual void recordDoubleChange(ModelObject* object, DoubleAttributeDefinition* definition,
                                    double value) = 0;
    virtual void recordStringChange(ModelObject* object, StringAttributeDefinition* definition,
                                    const base::core::String& value) = 0;
    virtual void recordUUIDChange(ModelObject* object, UUIDAttributeDefinition* definition,
                                  const base::core::UUID& value) = 0;
    virtual void recordEnumChange(ModelObject* object, EnumAttributeDefinition* definition,
                                  EnumValue* value) = 0;
    // Array changes are never coalesced: every call is one change.
    virtual void recordByteArrayChange(ModelObject* object, ByteArrayAttributeDefinition* definition,
                                       const std::vector<std::int8_t>& value) = 0;
    virtual void recordInt16ArrayChange(ModelObject* object, Int16ArrayAttributeDefinition* definition,
                                        const std::vector<std::int16_t>& value) = 0;
    virtual void recordInt32ArrayChange(ModelObject* object, Int32ArrayAttributeDefinition* definition,
                                        const std::vector<std::int32_t>& value) = 0;
    virtual void recordFloatArrayChange(ModelObject* object, FloatArrayAttributeDefinition* definition,
                                        const std::vector<float>& value) = 0;
    // The engine asks the application to point a one-to-one relationship at target.
    virtual void recordPointerChange(ModelObject* object, OneToOneRelationshipDefinition* definition,
                                     ModelObject* target) = 0;
    // A call of an operation that the application runs; arguments boxed in declaration order.
    virtual void recordInvocation(ModelObject* object, OperationDefinition* definition,
                                  const std::vector<base::core::SmartPtr<base::core::Object>>& arguments) = 0;

    // The recorder of object's document, or null.
    static ChangeRecorder* forObject(ModelObject* object);
    // Installed once by the protocol client before any document is connected; null removes it.
    static void setFinder(Finder finder) noexcept;
};

} // namespace olvest::core
