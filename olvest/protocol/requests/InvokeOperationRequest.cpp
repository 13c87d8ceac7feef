#include "olvest_protocol/InvokeOperationRequest.h"

#include "olvest_protocol/ProtocolValue.h"
#include "olvest_protocol/SyncInvokeOperationRequest.h"

namespace olvest::protocol {

base::core::SmartPtr<InvokeOperationRequest> InvokeOperationRequest::create(core::ModelObject* target,
                                                                            const core::OperationDefinition& operation,
                                                                            const core::OperationArguments& arguments,
                                                                            ClientOrServer& context)
{
    auto request = newInstance();
    request->init(target, operation, arguments, context);
    return request;
}

void InvokeOperationRequest::init(core::ModelObject* target, const core::OperationDefinition& operation,
                                  const core::OperationArguments& arguments, ClientOrServer& context)
{
    setObjectId(target->getObjectId());
    setOperationId(operation.getMemberId());
    replaceArguments(arguments, context);
}

void InvokeOperationRequest::replaceArguments(const core::OperationArguments& arguments, ClientOrServer& context)
{
    // Convert first: a conversion that fails leaves the pending arguments as they were.
    std::vector<base::core::SmartPtr<ProtocolValue>> values;
    values.reserve(arguments.size());
    for (const auto& argument : arguments)
        values.push_back(ProtocolValue::createForValue(argument.get(), context));
    clearArguments();
    arguments_.reserve(values.size());
    for (auto& value : values)
        insertArgument(value.get(), argumentsCount());
}

base::core::SmartPtr<SyncInvokeOperationRequest>
SyncInvokeOperationRequest::create(core::ModelObject* target, const core::OperationDefinition& operation,
                                   const core::OperationArguments& arguments, ClientOrServer& context)
{
    auto request = newInstance();
    request->init(target, operation, arguments, context);
    return request;
}

} // namespace olvest::protocol
