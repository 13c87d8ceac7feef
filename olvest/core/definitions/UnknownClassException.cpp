/*
 * Builds the exceptions for a class lookup that found nothing, putting the rejected id or name
 * both into the message and into a field.
 */
#include "olvest/core/definitions/UnknownClassException.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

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

// The base needs the finished text before classId_ exists, hence the free helper; id 42 gives
// "Unknown class id: 42".
UnknownClassIDException::UnknownClassIDException(std::int32_t classId)
    : UnknownClassException(idMessage(classId)), classId_(classId)
{
}

UnknownClassNameException::UnknownClassNameException(const base::core::String& name)
    : ExpressionSemanticException(nameMessage(name)), name_(name)
{
}

} // namespace olvest::core
