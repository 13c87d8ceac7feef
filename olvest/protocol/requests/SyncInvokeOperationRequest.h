#pragma once

#include "olvest_protocol/SyncInvokeOperationRequestBase.h"

namespace olvest::protocol {

// The call of an operation whose caller waits for the application's answer (a protocol value or an
// error value).
class SyncInvokeOperationRequest : public SyncInvokeOperationRequestBase
{
public:
    // As InvokeOperationRequest::create.
    static base::core::SmartPtr<SyncInvokeOperationRequest> create(core::ModelObject* target,
                                                                   const core::OperationDefinition& operation,
                                                                   const core::OperationArguments& arguments,
                                                                   ClientOrServer& context);
};

} // namespace olvest::protocol
