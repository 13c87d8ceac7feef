#pragma once

#include "kavel_core/DecimalValueTypeBase.h"

namespace kvl::core {

// The domain of a decimal parameter (also of a tempo). The engine node of the object that holds
// the type (a value atom) keeps its own copy of the limits, the default, the two domains and the
// value origin: every one of these that the application sends is stored when it differs and then
// posted to that node, also when it did not change. A type whose holder is no engine object with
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

private:
    // Posts what the field holds now, so that a refused value (a NaN) never reaches the node.
    void postToHolder(std::int32_t message, double value);
    void postToHolder(std::int32_t message, const ::olvest::core::EnumValue* value);
};

} // namespace kvl::core
