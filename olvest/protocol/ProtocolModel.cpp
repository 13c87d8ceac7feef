/*
 * Creates the protocol model on first use and installs the protocol module into it during
 * construction.
 */
#include "olvest/protocol/ProtocolModel.h"

namespace olvest::protocol {

ProtocolModel::ProtocolModel() : module_(OlvestProtocolModule::install(this)) {}

ProtocolModel* ProtocolModel::instance()
{
    static const base::core::SmartPtr<ProtocolModel> model(new ProtocolModel());
    return model.get();
}

} // namespace olvest::protocol
