#pragma once

#include "olvest/core/AttributeDefinition.h"

namespace olvest::core {

// An attribute holding a String. hasDefault only answers hasDefaultValue: resetToDefault stores the
// default text either way. The length limits (in code points) are 0 and 2147483647, so every
// length is accepted; they apply only to strings read from a stream.
class StringAttributeDefinition : public AttributeDefinition
{
public:
    using ValueType = base::core::String;

    StringAttributeDefinition(const base::core::String& name, std::int32_t memberId, std::uint8_t flags,
                              bool hasDefault, const base::core::String& defaultText,
                              const base::core::String& extraText);

    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;
    // A Value<String> box.
    base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const override;
    bool hasDefaultValue() const override { return hasDefault_; }
    bool isDefaultValue(ModelObject* object) const override;
    void resetToDefault(ModelObject* object) const override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInfo* information,
                   ModelObject* cloneRoot) const override;
    void checkValue(ModelObject* object) const override;
    void setBoxedValue(ModelObject* object, base::core::Object* box) const override;

    virtual base::core::String getDefaultValue() const { return defaultText_; }
    // A second text given at construction; used by nothing else.
    virtual base::core::String getExtraText() const { return extraText_; }
    virtual std::int64_t getMinimumLength() const { return minimumLength_; }
    virtual std::int64_t getMaximumLength() const { return maximumLength_; }
    // The value operations; see NumericAttributeDefinitionOf for their contract.
    virtual void setValue(ModelObject* object, const base::core::String& value) const;
    virtual void setValueThroughObject(ModelObject* object, const base::core::String& value) const;
    virtual base::core::String getValue(ModelObject* object) const = 0;
    virtual void setValueRaw(ModelObject* object, const base::core::String& value) const = 0;

    // Stores a string read from a stream after checking its length: StringTooShortException, then
    // StringTooLongException, leaving the field unchanged.
    void setValueFromStream(ModelObject* object, const base::core::String& value) const;

protected:
    void recordChange(ModelObject* object, const base::core::String& value) const;

private:
    bool hasDefault_;
    base::core::String defaultText_;
    base::core::String extraText_;
    std::int64_t minimumLength_ = 0;
    std::int64_t maximumLength_ = 2147483647;
};

} // namespace olvest::core
