#pragma once

#include "olvest_protocol/OlvestProtocolModule.h"

#include "olvest/core/definitions/Model.h"

namespace olvest::protocol {

// The process-wide model of the object protocol: the framework's core module and the protocol
// module, nothing else. Every object-protocol connection reads and writes through it. Built on the
// first call of instance (from any thread; concurrent first calls wait for one creation), then
// read-only; released at process exit.
class ProtocolModel : public core::Model
{
public:
    static ProtocolModel* instance();

    OlvestProtocolModule* getProtocolModule() const noexcept { return module_.get(); }

private:
    ProtocolModel();

    base::core::SmartPtr<OlvestProtocolModule> module_;
};

} // namespace olvest::protocol
