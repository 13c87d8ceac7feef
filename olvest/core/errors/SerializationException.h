#pragma once

#include "base/core/Exception.h"

namespace olvest::core {

// Base of every error met while reading or writing an object graph. Adds nothing to Exception;
// callers that apply remote data catch this family and report it with their own prefix. The object
// streams know it as olvest::io::SerializationException.
class SerializationException : public base::core::Exception
{
public:
    explicit SerializationException(const base::core::String& message,
                                    const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    SerializationException* clone() const override { return new SerializationException(*this); }
};

} // namespace olvest::core
