#include "olvest_protocol/CompositeRequest.h"

namespace olvest::protocol {

base::core::SmartPtr<CompositeRequest> CompositeRequest::create()
{
    return newInstance();
}

} // namespace olvest::protocol
