#pragma once

#include "olvest/core/operations/OperationDefinition.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace olvest::core {

// The definition of a generated operation that the engine runs when the application asks: invoke
// checks the call and hands the arguments, unboxed by position, to Owner's method. Parameters that
// are pointers take model objects or enumeration values; the others take boxed values (see
// OperationDefinition::argument).
//
//   using UpdateTableOnEngineOperation =
//       OperationField<LookupTableAtomBase, &LookupTableAtomBase::updateTableOnEngine>;
template <class Owner, auto method> class OperationField : public OperationDefinition
{
public:
    using OperationDefinition::OperationDefinition;

    base::core::SmartPtr<base::core::Object> invoke(ModelObject* object,
                                                    const OperationArguments& arguments) const override
    {
        checkInvocation(object, arguments);
        call(static_cast<Owner*>(object), arguments, method);
        return nullptr;
    }

private:
    template <class Class, class Result, class... Parameters>
    void call(Owner* owner, const OperationArguments& arguments, Result (Class::*)(Parameters...)) const
    {
        callWith<std::remove_cvref_t<Parameters>...>(owner, arguments,
                                                     std::index_sequence_for<Parameters...>());
    }
    template <class... Parameters, std::size_t... index>
    void callWith(Owner* owner, const OperationArguments& arguments, std::index_sequence<index...>) const
    {
        (owner->*method)(unbox<Parameters>(arguments, index)...);
    }
    template <class T> T unbox(const OperationArguments& arguments, std::size_t index) const
    {
        if constexpr (std::is_pointer_v<T>)
            return objectArgument<std::remove_pointer_t<T>>(arguments, index);
        else
            return argument<T>(arguments, index);
    }
};

} // namespace olvest::core
