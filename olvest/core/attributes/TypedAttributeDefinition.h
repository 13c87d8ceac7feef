#pragma once

#include "olvest/core/attributes/AttributeDefinition.h"
#include "olvest/core/attributes/AttributeKind.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/objects/ChangeRecorder.h"

#include <type_traits>
#include <utility>

namespace olvest::core {

class Member;

// The value operations of one kind of attribute, written once for every kind from its description
// (AttributeKind.h). Definitions of the kind answer its MemberKind, type and member handle; they
// reach the value through getValue and setValueRaw, which the generated definition implements over
// its object's field (AttributeField); boxing, copying and checking are built on those two. Each
// kind's definition class adds its defaults and limits.
template <class K> class TypedAttributeDefinition : public K::Base
{
public:
    using Kind = K;
    using ValueType = typename K::Value;
    using ResultType = typename K::Result;
    using ParameterType = std::conditional_t<std::is_scalar_v<ValueType>, ValueType, const ValueType&>;
    using Facts = AttributeFacts<ValueType>;

    // extra: what the kind's base takes besides the facts (a number's default and limits as boxes).
    template <class... Extra>
    explicit TypedAttributeDefinition(const Facts& facts, Extra&&... extra)
        : K::Base(facts, std::forward<Extra>(extra)...)
    {
    }

    MemberKind getMemberKind() const final { return K::kind; }
    // The shared value type of the kind.
    base::core::SmartPtr<Type> getType() const override;
    // A new handle of the kind's handle class.
    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;

    // The value in object's field.
    virtual ResultType getValue(ModelObject* object) const = 0;
    // Stores without recording, notifying or checking: readers, cloning, resetToDefault.
    virtual void setValueRaw(ModelObject* object, ParameterType value) const = 0;
    // The same with a value the caller gives up (a text just read): the field may take it over.
    virtual void takeValueRaw(ModelObject* object, ValueType&& value) const { setValueRaw(object, value); }
    // The engine changes the value: record for the application, then store. Reported here.
    virtual void setValue(ModelObject*, ParameterType) const
    {
        static ReportSite site{K::source, __LINE__};
        this->reportCannotChange(site);
    }
    // A value from the application: the object's apply operation, nothing recorded. Reported here.
    virtual void setValueThroughObject(ModelObject*, ParameterType) const
    {
        static ReportSite site{K::source, __LINE__};
        this->reportCannotChange(site);
    }
    // Stores a value read from a stream; kinds with limits refuse values outside them first
    // (checkFromStream). The generated definition of a plain value checks and stores in one call.
    virtual void setValueFromStream(ModelObject* object, ParameterType value) const
    {
        setValueRaw(object, value);
    }
    // Refuses a value read from a stream that the kind's limits exclude; kinds with limits hide it.
    void checkFromStream(ParameterType /*value*/) const noexcept {}

    base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const override
    {
        return K::box(getValue(object));
    }
    void setBoxedValue(ModelObject* object, base::core::Object* box) const override
    {
        if constexpr (requires { K::unbox(box); }) {
            if (auto value = K::unbox(box)) {
                setValue(object, *value);
                return;
            }
            static ReportSite site{K::source, __LINE__};
            this->reportUnexpectedBox(box, site);
        } else {
            static ReportSite site{K::source, __LINE__};
            this->reportCannotChange(site);
        }
    }
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation*, ModelObject*) const override
    {
        setValueRaw(target, getValue(source));
    }
    void checkValue(ModelObject* object) const override { getValue(object); }

protected:
    // Hands the change to object's recorder, if it has one, naming the definition that object's own
    // class holds for the member.
    void recordChange(ModelObject* object, ParameterType value) const
    {
        if (ChangeRecorder* recorder = ChangeRecorder::forObject(object))
            recorder->recordAttributeChange(AttributeChange(K{}, object, this->heldBy(object), value));
    }
};

} // namespace olvest::core
