/*
 * Builds the model exceptions: for an unknown class the message text is assembled first and handed
 * to the base, and the id or name is stored beside it.
 */
#include "olvest/core/ModelExceptions.h"

#include "olvest/core/ClassInvariant.h"
#include "olvest/core/ModelObject.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

// Called from the initializer list, since the base needs the finished text; id 42 gives "Unknown
// class id: 42".
base::core::String idMessage(std::int32_t classId)
{
    base::core::StringBuilder text("Unknown class id: ");
    text.appendInt(classId);
    return text.toString();
}

base::core::String nameMessage(const base::core::String& name)
{
    base::core::StringBuilder text("Unknown class name: ");
    text.appendString(name);
    return text.toString();
}

} // namespace

UnknownClassIDException::UnknownClassIDException(std::int32_t classId)
    : UnknownClassException(idMessage(classId)), classId_(classId)
{
}

// A handler for UnknownClassException does not catch this one, which has another base.
UnknownClassNameException::UnknownClassNameException(const base::core::String& name)
    : ExpressionSemanticException(nameMessage(name)), name_(name)
{
}

InvariantFailedException::InvariantFailedException(ModelObject* object, ClassInvariant* invariant)
    : Exception("Invariant failed"), object_(object), invariant_(invariant)
{
}

InvariantFailedException::InvariantFailedException(const InvariantFailedException& other) = default;

InvariantFailedException::~InvariantFailedException() = default;

} // namespace olvest::core
