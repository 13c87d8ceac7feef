/*
 * Turns an operation call into a request and a received request back into a call. On the sending
 * side both create methods go through init, which stores the two ids and converts the arguments to
 * protocol values. On the receiving side applyToObject looks the operation up in the object's own
 * class, compares the argument count, converts the values back and invokes. Argument order is kept
 * throughout, because values are matched to parameters by position alone.
 */
#include "olvest/protocol/requests/InvokeOperationRequest.h"

#include "olvest/protocol/requests/SyncInvokeOperationRequest.h"
#include "olvest/protocol/values/ProtocolValue.h"

#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/protocol/requests/RequestFailures.h"

namespace olvest::protocol {

base::core::SmartPtr<InvokeOperationRequest>
InvokeOperationRequest::create(core::ModelObject* target, const core::OperationDefinition& operation,
                               const core::OperationArguments& arguments, ClientOrServer& context)
{
    auto request = newInstance();
    request->init(target, operation, arguments, context);
    return request;
}

void InvokeOperationRequest::init(core::ModelObject* target, const core::OperationDefinition& operation,
                                  const core::OperationArguments& arguments, ClientOrServer& context)
{
    // The target is dereferenced at once, so it must not be null. Only its id is stored, and the
    // receiver looks the object up again.
    setObjectId(target->getObjectId());
    setOperationId(operation.getMemberId());
    // Replacing rather than appending means that a second init does not add to the arguments of
    // the first.
    replaceArguments(arguments, context);
}

void InvokeOperationRequest::replaceArguments(const core::OperationArguments& arguments,
                                              ClientOrServer& context)
{
    // Convert first: a conversion that fails leaves the pending arguments as they were.
    std::vector<base::core::SmartPtr<ProtocolValue>> values;
    values.reserve(arguments.size());
    for (const auto& argument : arguments)
        values.push_back(ProtocolValue::createForValue(argument.get(), context));
    clearArguments();
    arguments_.reserve(values.size());
    // Inserting at the current count appends, so argument i of the call becomes protocol value i.
    for (auto& value : values)
        insertArgument(value.get(), argumentsCount());
}

base::core::SmartPtr<SyncInvokeOperationRequest>
SyncInvokeOperationRequest::create(core::ModelObject* target, const core::OperationDefinition& operation,
                                   const core::OperationArguments& arguments, ClientOrServer& context)
{
    // newInstance here makes the synchronous type; the contents are filled exactly as for the
    // plain request.
    auto request = newInstance();
    request->init(target, operation, arguments, context);
    return request;
}

void InvokeOperationRequest::applyToObject(ClientOrServer& context, core::ModelObject* object)
{
    static core::ReportSite site{"InvokeOperationRequest", __LINE__};
    core::ClassDefinition* objectClass = object->getDefinition();
    core::MemberDefinition* member = objectClass->findMemberById(getOperationId());
    // An id that belongs to a member of another kind, such as an attribute, gives null here and is
    // reported like an unknown id.
    core::OperationDefinition* operation = member ? member->asOperation() : nullptr;
    if (!operation) {
        base::core::StringBuilder what("No operation with id ");
        what.appendInt(getOperationId());
        what << " exists on the client for an object of type " << objectClass->getQualifiedName();
        reportRequestFault(site, what, *this);
        return;
    }
    // The count is compared before any argument is converted. For an operation with 2 parameters,
    // a request with 1 or 3 arguments stops here.
    if (static_cast<std::size_t>(argumentCount()) != operation->getParameterCount()) {
        base::core::StringBuilder what("Operation ");
        what << operation->getName() << " takes ";
        what.appendInt(static_cast<std::int32_t>(operation->getParameterCount()));
        what << " arguments, not ";
        what.appendInt(argumentCount());
        reportRequestFault(site, what, *this);
        return;
    }
    core::OperationArguments arguments;
    arguments.reserve(static_cast<std::size_t>(argumentCount()));
    // The conversions stand outside the try below, so an exception from toValue goes straight to
    // the caller.
    for (std::int32_t i = 0; i < argumentCount(); ++i)
        arguments.push_back(argumentAt(i)->toValue(context));
    // The generated invoke unboxes every argument before the object's method runs, and refuses one
    // of a wrong kind.
    try {
        operation->invoke(object, arguments);
    } catch (const core::IllegalArgumentException& failure) {
        // Only IllegalArgumentException is turned into a request fault, with its message as the
        // text; other exceptions pass through.
        base::core::StringBuilder what;
        what << failure.getMessage();
        reportRequestFault(site, what, *this);
    }
}

} // namespace olvest::protocol
