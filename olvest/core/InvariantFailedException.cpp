/*
 * Defines construction, copying and destruction of the invariant failure here, where the headers
 * of the two types its smart pointers refer to are included.
 */
#include "olvest/core/InvariantFailedException.h"

#include "olvest/core/ClassInvariant.h"
#include "olvest/core/ModelObject.h"

namespace olvest::core {

InvariantFailedException::InvariantFailedException(ModelObject* object, ClassInvariant* invariant)
    : Exception("Invariant failed"), object_(object), invariant_(invariant)
{
}

InvariantFailedException::InvariantFailedException(const InvariantFailedException& other) = default;

InvariantFailedException::~InvariantFailedException() = default;

} // namespace olvest::core
