#pragma once

#include "olvest/core/ExpressionException.h"
#include "olvest/core/SerializationException.h"

#include "base/core/SmartPtr.h"

#include <cstdint>

namespace olvest::core {

class ClassInvariant;
class ModelObject;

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

// "Invariant failed": an invariant of object's class does not hold for object.
class InvariantFailedException : public base::core::Exception
{
public:
    InvariantFailedException(ModelObject* object, ClassInvariant* invariant);
    InvariantFailedException(const InvariantFailedException& other);
    ~InvariantFailedException() override;
    InvariantFailedException* clone() const override { return new InvariantFailedException(*this); }

    ModelObject* getObject() const noexcept { return object_.get(); }
    ClassInvariant* getInvariant() const noexcept { return invariant_.get(); }

private:
    base::core::SmartPtr<ModelObject> object_;
    base::core::SmartPtr<ClassInvariant> invariant_;
};

// "Invariant failed": the invariant's evaluation failed, so it could not be checked. The
// evaluation error is not kept: getEvaluationFailure answers null.
class InvariantCouldNotBeEvaluatedException : public InvariantFailedException
{
public:
    using InvariantFailedException::InvariantFailedException;
    InvariantCouldNotBeEvaluatedException* clone() const override
    {
        return new InvariantCouldNotBeEvaluatedException(*this);
    }
    base::core::Exception* getEvaluationFailure() const noexcept { return evaluationFailure_.get(); }

private:
    base::core::SmartPtr<base::core::Exception> evaluationFailure_;
};

} // namespace olvest::core
