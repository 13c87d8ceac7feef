#pragma once

#include "olvest/core/errors/ExpressionException.h"
#include "olvest/core/errors/SerializationException.h"

#include <cstdint>

namespace olvest::core {

// A class reference that names no class of the model.
class UnknownClassException : public SerializationException
{
public:
    using SerializationException::SerializationException;
    UnknownClassException* clone() const override { return new UnknownClassException(*this); }
};

// "Unknown class id: " + id.
class UnknownClassIDException : public UnknownClassException
{
public:
    explicit UnknownClassIDException(std::int32_t classId);
    UnknownClassIDException* clone() const override { return new UnknownClassIDException(*this); }
    std::int32_t getClassId() const noexcept { return classId_; }

private:
    std::int32_t classId_;
};

// "Unknown class name: " + name. Raised by lookups of qualified names, which expressions share,
// so it is a semantic error and not an UnknownClassException.
class UnknownClassNameException : public ExpressionSemanticException
{
public:
    explicit UnknownClassNameException(const base::core::String& name);
    UnknownClassNameException* clone() const override { return new UnknownClassNameException(*this); }
    const base::core::String& getClassName() const noexcept { return name_; }

private:
    base::core::String name_;
};

} // namespace olvest::core
