/*
 * Implements the parts of a string attribute that do not depend on where the text is stored. Reads
 * go through getValue and stores through setValueRaw, both supplied by a subclass. Boxed writes go
 * through setValue, which reports that the attribute cannot change unless a subclass overrides it;
 * defaults, copies and stream values go straight to setValueRaw.
 */
#include "olvest/core/StringAttributeDefinition.h"

#include "olvest/core/Attribute.h"
#include "olvest/core/ChangeRecorder.h"
#include "olvest/core/IllegalState.h"
#include "olvest/core/PropertyException.h"

#include "base/core/Value.h"

namespace olvest::core {

StringAttributeDefinition::StringAttributeDefinition(const base::core::String& name, std::int32_t memberId,
                                                     std::uint8_t flags, bool hasDefault,
                                                     const base::core::String& defaultText,
                                                     const base::core::String& extraText)
    : AttributeDefinition(name, memberId, flags), hasDefault_(hasDefault), defaultText_(defaultText),
      extraText_(extraText)
{
}

base::core::SmartPtr<Member> StringAttributeDefinition::createMember(ModelObject* object) const
{
    return new StringAttribute(object, const_cast<StringAttributeDefinition*>(this));
}

base::core::SmartPtr<base::core::Object> StringAttributeDefinition::getBoxedValue(ModelObject* object) const
{
    return new base::core::Value<base::core::String>(getValue(object));
}

bool StringAttributeDefinition::isDefaultValue(ModelObject* object) const
{
    // Compares text and ignores hasDefault_, so an attribute without a declared default still
    // answers true when its value equals defaultText_.
    return getValue(object).compareTo(defaultText_) == 0;
}

void StringAttributeDefinition::resetToDefault(ModelObject* object) const
{
    setValueRaw(object, defaultText_);
}

void StringAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInfo*,
                                          ModelObject*) const
{
    setValueRaw(target, getValue(source));
}

void StringAttributeDefinition::checkValue(ModelObject* object) const
{
    PropertyDefinition::checkValue(object);
    // The result is dropped; the read itself is the check.
    getValue(object);
}

void StringAttributeDefinition::setBoxedValue(ModelObject* object, base::core::Object* box) const
{
    // A null box fails this cast too, so it is reported like a box of another type and the value
    // stays as it was.
    auto* value = dynamic_cast<const base::core::Value<base::core::String>*>(box);
    if (!value) {
        static ReportSite site{"StringAttributeDefinition", __LINE__};
        reportUnexpectedBox(box, site);
        return;
    }
    setValue(object, value->value());
}

void StringAttributeDefinition::setValue(ModelObject*, const base::core::String&) const
{
    static ReportSite site{"StringAttributeDefinition", __LINE__};
    reportCannotChange(site);
}

void StringAttributeDefinition::setValueThroughObject(ModelObject*, const base::core::String&) const
{
    static ReportSite site{"StringAttributeDefinition", __LINE__};
    reportCannotChange(site);
}

void StringAttributeDefinition::setValueFromStream(ModelObject* object, const base::core::String& value) const
{
    auto* self = const_cast<StringAttributeDefinition*>(this);
    // The limits come from virtual getters, so a subclass can narrow them. Both checks precede the
    // store.
    if (value.length() < getMinimumLength())
        throw StringTooShortException(self, value);
    if (value.length() > getMaximumLength())
        throw StringTooLongException(self, value);
    setValueRaw(object, value);
}

void StringAttributeDefinition::recordChange(ModelObject* object, const base::core::String& value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object)) {
        // The definition held by the object is preferred; if it is missing or not a string
        // attribute, this one is recorded.
        auto* held = dynamic_cast<StringAttributeDefinition*>(definitionHeldBy(object));
        recorder->recordStringChange(object, held ? held : const_cast<StringAttributeDefinition*>(this),
                                     value);
    }
}

} // namespace olvest::core
