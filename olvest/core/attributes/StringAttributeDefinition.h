#pragma once

#include "olvest/core/attributes/TypedAttributeDefinition.h"

#include <utility>

namespace olvest::core {

// An attribute holding a String. Without a default in its facts it resets to the empty text. The
// length limits (in code points) are fixed at 0 and 2147483647, so every length is accepted; they
// apply only to strings read from a stream.
class StringAttributeDefinition : public TypedAttributeDefinition<StringKind>
{
public:
    explicit StringAttributeDefinition(const Facts& facts);

    bool hasDefaultValue() const override { return hasDefault_; }
    bool isDefaultValue(ModelObject* object) const override;
    void resetToDefault(ModelObject* object) const override;
    // StringTooShortException, then StringTooLongException, leaving the field unchanged.
    void setValueFromStream(ModelObject* object, const base::core::String& value) const override;
    // The same with a text the reader gives up, which the field takes over. Inline: every text
    // read from a stream passes here.
    void setValueFromStream(ModelObject* object, base::core::String&& value) const
    {
        checkLength(value);
        takeValueRaw(object, std::move(value));
    }

    virtual base::core::String getDefaultValue() const { return defaultText_; }
    // A second text of the original construction interface, empty for every attribute.
    virtual base::core::String getExtraText() const { return base::core::String(); }
    std::int64_t getMinimumLength() const { return 0; }
    std::int64_t getMaximumLength() const { return 2147483647; }

private:
    void checkLength(const base::core::String& value) const
    {
        if (value.length() < getMinimumLength() || value.length() > getMaximumLength())
            refuseLength(value);
    }
    // StringTooShortException or StringTooLongException for a length outside the limits.
    [[noreturn]] void refuseLength(const base::core::String& value) const;

    bool hasDefault_;
    base::core::String defaultText_;
};

} // namespace olvest::core
