#pragma once

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"

namespace olvest::core {

class ClassInvariant;
class ModelObject;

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
