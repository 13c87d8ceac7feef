#pragma once

#include "olvest_protocol/InvokeOperationRequestBase.h"

#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/protocol/ClientOrServer.h"

namespace olvest::protocol {

// The call of an operation of one model object, its arguments as protocol values in parameter
// order. The engine's operation stubs send it to the application through the change reduction
// buffer.
class InvokeOperationRequest : public InvokeOperationRequestBase
{
public:
    // A new call of operation on target with arguments, each converted with context.
    static base::core::SmartPtr<InvokeOperationRequest> create(core::ModelObject* target,
                                                               const core::OperationDefinition& operation,
                                                               const core::OperationArguments& arguments,
                                                               ClientOrServer& context);

    // Sets the target's id and the operation's id, then appends each argument converted with
    // context.
    void init(core::ModelObject* target, const core::OperationDefinition& operation,
              const core::OperationArguments& arguments, ClientOrServer& context);
    // Replaces the arguments with arguments converted with context; the rest stays.
    void replaceArguments(const core::OperationArguments& arguments, ClientOrServer& context);

    std::int32_t argumentCount() const { return argumentsCount(); }

    // Invokes the operation operation_id of object with the arguments converted with context; the
    // result is dropped and no reply is sent, also for a synchronous request. An unknown operation,
    // a wrong argument count or an argument of a wrong kind is reported before anything runs.
    void applyToObject(ClientOrServer& context, core::ModelObject* object) override;
};

} // namespace olvest::protocol
