/*
 * Holds counted pointers to the object and the invariant, so both outlive the unwinding; copying
 * and destruction are defined here, where both classes are complete.
 */
#include "olvest/core/objects/InvariantFailedException.h"

#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/types/ClassInvariant.h"

namespace olvest::core {

InvariantFailedException::InvariantFailedException(ModelObject* object, ClassInvariant* invariant)
    : Exception("Invariant failed"), object_(object), invariant_(invariant)
{
}

InvariantFailedException::InvariantFailedException(const InvariantFailedException& other) = default;

InvariantFailedException::~InvariantFailedException() = default;

} // namespace olvest::core
