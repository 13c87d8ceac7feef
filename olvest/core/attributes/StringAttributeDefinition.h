#pragma once

#include "olvest/core/attributes/TypedAttributeDefinition.h"

namespace olvest::core {

// An attribute holding a String. Without a default in its facts it resets to the empty text. The
// length limits (in code points) are 0 and 2147483647, so every length is accepted; they apply
// only to strings read from a stream.
class StringAttributeDefinition : public TypedAttributeDefinition<StringKind>
{
public:
    explicit StringAttributeDefinition(const Facts& facts);

    bool hasDefaultValue() const override { return hasDefault_; }
    bool isDefaultValue(ModelObject* object) const override;
    void resetToDefault(ModelObject* object) const override;
    // StringTooShortException, then StringTooLongException, leaving the field unchanged.
    void setValueFromStream(ModelObject* object, const base::core::String& value) const override;
    // The same with a text the reader gives up, which the field takes over.
    void setValueFromStream(ModelObject* object, base::core::String&& value) const;

    virtual base::core::String getDefaultValue() const { return defaultText_; }
    // A second text of the original construction interface, empty for every attribute.
    virtual base::core::String getExtraText() const { return base::core::String(); }
    virtual std::int64_t getMinimumLength() const { return 0; }
    virtual std::int64_t getMaximumLength() const { return 2147483647; }

private:
    void checkLength(const base::core::String& value) const;

    bool hasDefault_;
    base::core::String defaultText_;
};

} // namespace olvest::core
