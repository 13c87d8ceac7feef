#pragma once

#include "olvest/core/types/Expression.h"

#include "base/core/SmartPtr.h"

namespace olvest::core {

// A condition that every object of a class must meet, checked by ClassDefinition::checkInvariants:
// a boolean expression evaluated for the object. Attached with ClassDefinition::addInvariant
// while the class is built; no class of the schema declares one.
class ClassInvariant : public base::core::Object
{
public:
    explicit ClassInvariant(Expression* expression = nullptr) : expression_(expression) {}

    // The boolean expression; an invariant without one cannot be evaluated.
    virtual base::core::SmartPtr<Expression> getExpression() const { return expression_; }

private:
    base::core::SmartPtr<Expression> expression_;
};

} // namespace olvest::core
