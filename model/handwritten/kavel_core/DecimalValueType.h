#pragma once

#include "kavel_core/DecimalValueTypeBase.h"

namespace kvl::core {

// The domain of a decimal parameter (also of a tempo). The engine node of the object that holds
// the type (a value atom) keeps its own copy of the limits, the default, the two domains and the
// value origin: every one of these that the application sends is stored when it differs and then
// posted to that node (line::decimal_value_type), also when it did not change: what the field holds
// then, so that a refused value (a NaN) never reaches the node. A type whose holder is no engine object with
// a node posts nothing. Model thread only.
class DecimalValueType : public DecimalValueTypeBase
{
public:
    using DecimalValueTypeBase::DecimalValueTypeBase;

    void applyMin(double value) override;
    void applyMax(double value) override;
    void applyDefaultValue(double value) override;
    void applyDomain(::olvest::core::EnumValue* value) override;
    void applyEngineDomain(::olvest::core::EnumValue* value) override;
    void applyValueOrigin(::olvest::core::EnumValue* value) override;
};

} // namespace kvl::core
